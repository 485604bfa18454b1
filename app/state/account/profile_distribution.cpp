/*
 * Sends the user's profile (picture, status, caller tune, handle), face card and pairwise preview
 * key to peers, at most once per peer while the sent marks stand. Traffic with a peer enters
 * through the maybeSend methods, which check mayReceive and start sends that nobody waits for.
 * Pictures are sealed and uploaded as blobs first; the blob's id and key then travel in a
 * ratchet-encrypted message through post. Running sends hold a weak reference to m_life and stop
 * once it has expired, so replacing or dropping that token cancels them.
 */
#include "app/state/account/profile_distribution.h"

#include "app/crypto/media/media_seal.h"
#include "app/crypto/session/preview_seal.h"
#include "app/data/official_account.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_api.h"
#include "app/net/relay/relay_channel.h"
#include "app/state/account/own_devices.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/media/profile_pictures.h"
#include "app/state/prefs/settings_decoding.h"
#include "app/util/optional_text.h"

#include <QFile>
#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// A QSet has no stable order, so the ids are sorted to give equal sets the same saved text.
Json sortedIds(const QSet<QString>& ids)
{
    QStringList sorted = ids.values();
    std::sort(sorted.begin(), sorted.end());
    Json list = Json::array();
    for (const QString& id : std::as_const(sorted))
        list.push_back(id);
    return list;
}

// The ending decides how the file is read: ".enc" is opened with the key kept for that path,
// anything else is read as it is. An unreadable plain file gives none.
QCoro::Task<std::optional<QByteArray>> pictureBytes(QString path)
{
    if (path.endsWith(u".enc"_s)) {
        VelkaniStorage& files = VelkaniStorage::instance();
        auto reading = files.readSealed(path, files.avatarKeyFor(path));
        std::optional<QByteArray> plain = co_await std::move(reading);
        co_return plain;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    co_return file.readAll();
}

} // namespace

ProfileDistribution::ProfileDistribution(std::shared_ptr<SecureStore> store, ProfileHooks hooks)
    : m_store(std::move(store)), m_hooks(std::move(hooks))
{
}

ProfileDistribution::~ProfileDistribution() = default;

// m_life is null after stop(), so this also refuses every new send from then on.
bool ProfileDistribution::mayReceive(const QString& peer) const
{
    return m_life && !peer.isEmpty() && !m_hooks.isRequest(peer) && !m_hooks.isBlocked(peer);
}

void ProfileDistribution::maybeSendAvatar(const QString& peer)
{
    if (!mayReceive(peer))
        return;
    const ProfileSettings& profile = m_hooks.profile();
    // A caller tune or a handle alone is sent with the next picture or status.
    if ((profile.selfAvatar || profile.myStatus) && !profile.avatarSentTo.contains(peer)) {
        auto sending = sendAvatarTo(peer);
        Q_UNUSED(sending);
    }
    sendPreviewKey(peer);
}

void ProfileDistribution::sendPreviewKey(const QString& peer)
{
    const std::optional<QString> ownKey = m_hooks.previewKey();
    if (!hasText(ownKey) || m_npkSentTo.contains(peer) || OfficialAccount::isOfficial(peer))
        return;
    const std::optional<Conversation> chat = OwnDevices::findConnected(m_hooks.conversations(), peer);
    if (!chat)
        return;
    // Marked before the first wait, so further traffic during the derivation does not start a
    // second one. The mark is taken back if no key comes out.
    m_npkSentTo.insert(peer);
    // The lambda captures nothing and takes everything as parameters. A coroutine copies its
    // parameters into its own frame, while captures would die with the lambda object at the end of
    // this statement, before the coroutine is done.
    auto sending = [](ProfileDistribution* self, std::weak_ptr<const bool> life, QString ownKey, QString peer,
                       Conversation chat) -> QCoro::Task<> {
        auto deriving = PreviewCrypto::pairwiseNpk(ownKey, peer);
        const std::optional<QString> pairwise = co_await std::move(deriving);
        if (life.expired())
            co_return;
        if (!pairwise) {
            // A later traffic tries again.
            self->m_npkSentTo.remove(peer);
            co_return;
        }
        auto controlling = self->m_hooks.sendControl(chat, Json { { "op", "npk" }, { "k", *pairwise } });
        co_await std::move(controlling);
        logState(u"push", u"npk_sent", Json { { "to", peer }, { "pair", true } });
    }(this, m_life, *ownKey, peer, *chat);
    Q_UNUSED(sending);
}

// Posts the picture, or a "remove" entry when there is none, together with the status. The peer is
// marked as served only after post reports success, so a missing file, token or channel leaves it
// open for a later try.
QCoro::Task<> ProfileDistribution::sendAvatarTo(QString peer)
{
    if (!m_hooks.channel() || !mayReceive(peer))
        co_return;
    const std::weak_ptr<const bool> life = m_life;
    try {
        const std::optional<QString> picturePath = m_hooks.profile().selfAvatar;
        Json picture = Json { { "remove", true } };
        if (picturePath) {
            auto uploading = uploadPicture(*picturePath);
            const std::optional<Json> uploaded = co_await std::move(uploading);
            if (life.expired() || !uploaded)
                co_return;
            picture = *uploaded;
        }
        // Fetched again after the upload, so the message carries the status as it is now and not
        // as it was before the wait.
        const ProfileSettings& profile = m_hooks.profile();
        auto posting
            = post(peer, profileMessage(m_hooks.handle(), profile.myStatus, m_hooks.callerTune(), std::move(picture)));
        if (!co_await std::move(posting) || life.expired())
            co_return;
        m_hooks.profile().avatarSentTo.insert(peer);
        saveAvatarSentSoon();
        logState(u"profile", u"avatar_sent", Json { { "to", peer } });
    } catch (const std::exception& error) {
        if (!life.expired())
            logState(u"error", u"avatar_send_fail", Json { { "to", peer }, { "err", EventLog::ownErrText(error) } });
    }
}

// The handle is left out when empty, while status and caller tune are always present. With handle
// "anna" and nothing else set, the message has "h" as "anna", "st" and "ct" as empty texts, and
// the given picture entry.
Json ProfileDistribution::profileMessage(const std::optional<QString>& handle, const std::optional<QString>& status,
    const std::optional<QString>& callerTune, Json picture)
{
    Json message = Json::object();
    if (hasText(handle))
        message["h"] = *handle;
    message["st"] = status.value_or(QString());
    message["ct"] = callerTune.value_or(QString());
    message["profile"] = std::move(picture);
    return message;
}

QCoro::Task<std::optional<Json>> ProfileDistribution::uploadPicture(QString path)
{
    // A file that vanished from the store sends nothing, not even the status.
    if (!QFile::exists(path))
        co_return std::nullopt;
    // Store and relay address are copied before the first wait, so the steps after it need nothing
    // of this object.
    const std::weak_ptr<const bool> life = m_life;
    const std::shared_ptr<SecureStore> store = m_store;
    const QString relayUrl = m_hooks.relayUrl();
    const std::optional<QString> token = co_await store->readToken();
    if (life.expired() || !hasText(token))
        co_return std::nullopt;
    auto reading = pictureBytes(path);
    const std::optional<QByteArray> plain = co_await std::move(reading);
    if (life.expired() || !plain)
        co_return std::nullopt;
    auto sealing = MediaCrypto::seal(*plain);
    const SealedMedia sealed = co_await std::move(sealing);
    if (life.expired())
        co_return std::nullopt;
    auto uploading = RelayApi(relayUrl).uploadBlob(*token, kContentType, sealed.blob);
    const QString blobId = co_await std::move(uploading);
    // The key goes only into the returned entry, which the callers send ratchet-encrypted; the
    // relay receives the sealed blob. The size is that of the plain picture, not of the blob.
    co_return Json { { "blobId", blobId }, { "key", sealed.keyB64 }, { "contentType", kContentType },
        { "size", qint64(plain->size()) } };
}

QCoro::Task<bool> ProfileDistribution::post(QString peer, Json message)
{
    const std::weak_ptr<const bool> life = m_life;
    auto encrypting = m_hooks.ratchetEncrypt(peer, QByteArray::fromStdString(message.dump()));
    const std::optional<QString> ciphertext = co_await std::move(encrypting);
    if (life.expired() || !ciphertext)
        co_return false;
    // Asked for only after the encryption, because the connection may have gone during that wait.
    // False tells the caller not to mark the peer.
    RelayChannel* channel = m_hooks.channel();
    if (!channel)
        co_return false;
    channel->sendMessage(peer, *ciphertext, kWake);
    co_return true;
}

void ProfileDistribution::saveAvatarSentSoon()
{
    if (!m_life)
        return;
    // A new call replaces the one still pending, so a burst of sends to many peers ends in one
    // write after the last of them.
    m_sentSave = Clock::instance().schedule(kSentSaveDelay, [this] {
        saveAvatarSent();
        // Last: this destroys the call that runs now.
        m_sentSave.reset();
    });
}

// Saves the peers under "p" along with a stamp of the current picture and status under "s", which
// ties the list to the profile it was sent for.
void ProfileDistribution::saveAvatarSent()
{
    const Json saved { { "s", profileStamp() }, { "p", sortedIds(m_hooks.profile().avatarSentTo) } };
    auto saving = saveQuietly(m_store->saveAvatarSent(QString::fromStdString(saved.dump())));
    Q_UNUSED(saving);
}

void ProfileDistribution::forgetForWipe()
{
    // The pending save is dropped, not written, or it would put the old list back after the wipe.
    m_sentSave.reset();
    m_faceSentTo.clear();
    m_npkSentTo.clear();
    // A fresh token expires the references held by running sends, which then stop, while this
    // object stays usable for new ones.
    m_life = std::make_shared<const bool>(true);
}

void ProfileDistribution::stop()
{
    // A set handle means a save is still due, since the timer clears it after running. That save
    // is done now, as no timer will fire for it later.
    if (m_sentSave) {
        m_sentSave.reset();
        saveAvatarSent();
    }
    m_life.reset();
}

QString ProfileDistribution::profileStamp() const
{
    const ProfileSettings& profile = m_hooks.profile();
    return SettingsDecoding::profileStamp(profile.selfAvatar, profile.myStatus);
}

void ProfileDistribution::maybeSendFaceCard(const QString& peer)
{
    if (!mayReceive(peer))
        return;
    QSet<QString>& audience = m_hooks.faceAudience();
    // The audience is recorded even if no card exists yet or this peer already has it, so it
    // covers everyone who may receive one.
    if (!audience.contains(peer)) {
        audience.insert(peer);
        auto saving = saveFaceAudience();
        Q_UNUSED(saving);
    }
    if (m_faceSentTo.contains(peer))
        return;
    auto sending = [](ProfileDistribution* self, std::weak_ptr<const bool> life, QString peer) -> QCoro::Task<> {
        const std::shared_ptr<SecureStore> store = self->m_store;
        const std::optional<QString> faceCard = co_await store->readSelfFaceCard();
        // Checked here because sendFaceCardTo answers a missing card with a "remove" message,
        // which ordinary traffic should not trigger.
        if (!life.expired() && hasText(faceCard)) {
            auto sendingCard = self->sendFaceCardTo(peer);
            co_await std::move(sendingCard);
        }
    }(this, m_life, peer);
    Q_UNUSED(sending);
}

QCoro::Task<> ProfileDistribution::saveFaceAudience()
{
    auto saving
        = saveQuietly(m_store->saveFaceAudience(QString::fromStdString(sortedIds(m_hooks.faceAudience()).dump())));
    co_await std::move(saving);
}

// Reads the card itself, so a direct call after the card was deleted tells the peer to remove it.
// The mark in m_faceSentTo is kept in memory and, unlike avatarSentTo, is not saved.
QCoro::Task<> ProfileDistribution::sendFaceCardTo(QString peer)
{
    if (!m_hooks.channel() || !mayReceive(peer))
        co_return;
    const std::weak_ptr<const bool> life = m_life;
    const std::shared_ptr<SecureStore> store = m_store;
    try {
        const std::optional<QString> faceCard = co_await store->readSelfFaceCard();
        if (life.expired())
            co_return;
        Json face = Json { { "remove", true } };
        if (hasText(faceCard)) {
            auto uploading = uploadPicture(*faceCard);
            const std::optional<Json> uploaded = co_await std::move(uploading);
            if (life.expired() || !uploaded)
                co_return;
            face = *uploaded;
        }
        auto posting = post(peer, Json { { "face", std::move(face) } });
        if (!co_await std::move(posting) || life.expired())
            co_return;
        m_faceSentTo.insert(peer);
        logState(u"mm", u"face_sent", Json { { "to", peer } });
    } catch (const std::exception& error) {
        if (!life.expired())
            logState(u"error", u"mm_face_send_fail", Json { { "to", peer }, { "err", EventLog::ownErrText(error) } });
    }
}

void ProfileDistribution::resyncProfileOnConnect()
{
    // With neither picture nor status there is nothing to catch up on. Otherwise maybeSendAvatar
    // skips the peers already marked, so a reconnect reaches only those still missing the profile.
    const ProfileSettings& profile = m_hooks.profile();
    if (!profile.selfAvatar && !profile.myStatus)
        return;
    for (const Conversation& chat : m_hooks.conversations()) {
        const std::optional<QString>& peer = chat.contact().accountId();
        if (peer && !m_hooks.isBlocked(*peer))
            maybeSendAvatar(*peer);
    }
}

QCoro::Task<> ProfileDistribution::deleteAvatarFile(std::optional<QString> path)
{
    if (!path)
        co_return;
    VelkaniStorage& files = VelkaniStorage::instance();
    // Keys are filed under the bare file name: "/data/pics/me.enc" gives "me.enc".
    const QString name = path->section(u'/', -1);
    // The key goes first and its removal is saved before the file is deleted. If this is
    // interrupted in between, what remains is a sealed file without its key. The key list is
    // written only when an entry was really removed.
    if (files.avatarKeys.remove(name) > 0) {
        auto persisting = ProfilePictures(m_store).persistKeys();
        co_await std::move(persisting);
    }
    files.deleteSealed(path);
}

} // namespace velkani
