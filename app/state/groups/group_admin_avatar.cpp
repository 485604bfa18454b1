// The group photo an admin sets: sealed under a fresh key and uploaded, a
// sealed copy kept in the profile folder, and its reference recorded for the
// metadata broadcast to send as "av".

#include "app/state/groups/group_admin.h"

#include "app/crypto/media/media_seal.h"
#include "app/data/secure_store.h"
#include "app/net/relay/relay_api.h"
#include "app/state/common/state_log.h"
#include "app/state/groups/group_adoption.h"
#include "app/state/groups/group_change_sources.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

const QString kContentType = u"image/jpeg"_s;

} // namespace

QCoro::Task<bool> GroupAdmin::setAvatar(Conversation conversation, QByteArray jpeg)
{
    Conversation* chat = guarded(conversation, WhenEnded::refused, u"Only an admin can change the group photo."_s);
    if (!chat)
        co_return false;
    // The guard sets its own notice.
    if (!m_sources.guardMediaSize(jpeg.size(), u"This photo"_s))
        co_return false;
    const QString gid = chat->group()->id();
    const LifeToken::Watch life = m_life.watch();
    const std::shared_ptr<SecureStore> store = m_sources.settings;
    auto reading = store->readToken();
    const std::optional<QString> token = co_await std::move(reading);
    if (life.gone())
        co_return false;
    if (!token || token->isEmpty() || !m_sources.channelUp())
        co_return refuse(u"Connect to the relay first."_s);
    try {
        auto sealing = MediaCrypto::seal(jpeg);
        const SealedMedia sealed = co_await std::move(sealing);
        auto uploading = RelayApi(m_sources.relayBaseUrl()).uploadBlob(*token, kContentType, sealed.blob);
        const QString blobId = co_await std::move(uploading);
        if (life.gone())
            co_return false;
        auto keeping = m_sources.sealPicture(u"group_"_s + gid + u".jpg"_s, jpeg);
        const std::optional<QString> path = co_await std::move(keeping);
        if (life.gone() || !path)
            co_return false;
        auto recording = recordAvatar(
            gid, Json { { "blobId", blobId }, { "key", sealed.keyB64 }, { "contentType", kContentType } });
        co_await std::move(recording);
        // The list may have changed while the photo travelled.
        chat = life.gone() ? nullptr : chatOf(conversation);
        if (!chat)
            co_return false;
        chat->group()->setAvatarPath(*path);
        const QString line = chat->group()->echo() ? u"You set the Echo's picture"_s : u"You changed the group photo"_s;
        co_return finish(*chat, { .lines = { line }, .action = u"avatar_set"_s, .op = u"avatar"_s });
    } catch (const std::exception& error) {
        if (life.gone())
            co_return false;
        logState(u"error", u"grp_avatar_fail", Json { { "err", error.what() } });
        co_return refuse(u"Could not upload the photo. Try again."_s);
    }
}

QCoro::Task<> GroupAdmin::recordAvatar(QString groupId, Json reference)
{
    // The adoption holds the one set of records, which the metadata
    // broadcast reads too.
    std::map<QString, Json> records = m_adoption.avatars();
    records[groupId] = std::move(reference);
    m_adoption.restoreAvatars(records);
    Json all = Json::object();
    for (const auto& [id, record] : records)
        all[id.toStdString()] = record;
    const std::shared_ptr<SecureStore> store = m_sources.settings;
    co_await store->saveGroupAvatars(qstr(all.dump()));
}

} // namespace velkani
