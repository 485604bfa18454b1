/*
 * Posts the user's Flashes, sends them sealed to each one-to-one contact and answers which Flashes
 * are there to show. A post goes through _postStory, which puts it in the state's list and the
 * database before anything is sent. With the channel joined it goes out through sendToAll;
 * otherwise its id is kept in the settings until _redrive runs _sendUnsent and then the pending
 * deletions. Coroutines watch m_life and stop after a suspension once the family is gone. The list
 * belongs to the state, so pointers from find must not be used across an await.
 */
#include "app/state/social/flash_family.h"

#include "app/crypto/media/media_seal.h"
#include "app/crypto/primitives/random.h"
#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/data/secure_store.h"
#include "app/net/relay/relay_api.h"
#include "app/state/common/state_log.h"
#include "app/state/wire/message_payload.h"
#include "app/util/clock.h"
#include "app/util/json_parse.h"

#include <QFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Flashes posted while the channel had not joined, as a JSON list of story ids.
const QString kUnsentKey = u"velkani.story_unsent"_s;

Json columnOf(const std::optional<QString>& value)
{
    // None becomes a JSON null and not an empty string, so a row can tell a missing body from an
    // empty one.
    return value ? Json(*value) : Json();
}

Json rowOf(const StoryItem& item)
{
    return Json { { "id", item.id }, { "author", item.author }, { "mine", item.mine ? 1 : 0 }, { "kind", item.kind },
        { "body", columnOf(item.body) }, { "blob_id", columnOf(item.blobId) }, { "blob_key", columnOf(item.blobKey) },
        { "content_type", columnOf(item.contentType) }, { "ts", item.ts }, { "expires", item.expires } };
}

std::optional<QString> textMember(const Json& members, const char* key)
{
    const auto it = members.find(key);
    // A member of another type counts as missing, where a direct get would throw.
    return it != members.end() && it->is_string() ? std::optional<QString>(it->get<QString>()) : std::nullopt;
}

std::optional<QByteArray> fileBytes(const QString& path)
{
    QFile file(path);
    // Only a file that cannot be opened gives none; an empty file gives an empty array.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The "story" payload a Flash goes out with, the first time and when redriven.
QByteArray storyPayload(const StoryItem& item)
{
    Json members { { "kind", item.kind } };
    if (item.kind == u"text"_s) {
        members["text"] = item.body.value_or(QString());
    } else {
        members["blobId"] = item.blobId.value_or(QString());
        members["key"] = item.blobKey.value_or(QString());
        members["ct"] = item.contentType.value_or(QString());
    }
    // Id, time and expiry come from the item and not from the clock, so a Flash sent late keeps
    // its identity and does not live longer than on this device.
    members["id"] = item.id;
    members["ts"] = item.ts;
    members["exp"] = item.expires;
    return MessagePayload().set("story", std::move(members)).encode();
}

QStringList unsentFrom(const QString& stored)
{
    QStringList ids;
    // Stored text that is not a JSON array gives an empty list, and entries that are not strings
    // are passed over.
    const Json list = parseJson(stored);
    if (list.is_array())
        for (const Json& id : list)
            if (id.is_string())
                ids.append(id.get<QString>());
    return ids;
}

} // namespace

FlashFamily::FlashFamily(FlashHooks hooks) : m_hooks(std::move(hooks))
{
}

QString FlashFamily::_newStoryId()
{
    static constexpr char kDigits[] = "0123456789abcdef";
    // Each random byte gives one hex digit from its low four bits, so 0xA7 adds "7". Sixteen bytes
    // make a 16-digit id with 64 random bits.
    const QByteArray drawn = randomBytes(16);
    QString id;
    for (const char byte : drawn)
        id.append(QLatin1Char(kDigits[static_cast<unsigned char>(byte) & 0x0F]));
    return id;
}

bool FlashFamily::_expired(const StoryItem& item, qint64 now)
{
    // Strictly less: a Flash that expires at 1000 is still live at 1000 and expired at 1001.
    // removeMyStory relies on this when it sets the expiry to now - 1.
    return item.expires < now;
}

StoryItem* FlashFamily::find(const QString& id)
{
    std::vector<StoryItem>& stories = m_hooks.stories();
    const auto it = std::find_if(stories.begin(), stories.end(), [&](const StoryItem& s) { return s.id == id; });
    // Points into the state's vector, so it holds only until that vector next changes. Callers
    // copy what they need before they suspend.
    return it == stories.end() ? nullptr : &*it;
}

QStringList FlashFamily::targets() const
{
    QStringList accounts;
    const QList<Conversation>* chats = m_hooks.conversations();
    if (!chats)
        return accounts;
    for (const Conversation& chat : *chats) {
        const std::optional<QString>& account = chat.contact().accountId();
        // The same account may stand in more than one chat; the contains test keeps it from
        // getting a Flash twice.
        if (chat.group() || !account || account->isEmpty() || accounts.contains(*account))
            continue;
        if (m_hooks.isBlocked(*account) || m_hooks.isRequest(*account) || OfficialAccount::isOfficial(*account))
            continue;
        accounts.append(*account);
    }
    return accounts;
}

QCoro::Task<int> FlashFamily::sendToAll(QStringList peers, QByteArray payload)
{
    const LifeToken::Watch life = m_life.watch();
    // Lives in the coroutine frame, so the pointer given to sealInto stays valid across the awaits
    // in the loop.
    std::vector<Json> batch;
    int handed = 0;
    for (const QString& peer : peers) {
        try {
            auto sealing = m_hooks.sealInto(peer, payload, &batch);
            const bool sealed = co_await std::move(sealing);
            if (life.gone())
                co_return 0;
            handed += sealed ? 1 : 0;
        } catch (const std::exception&) {
            if (life.gone())
                co_return 0;
        }
    }
    // The channel is tested after the sealing, because it may have gone down meanwhile. The count
    // then becomes 0, since nothing left the device, and callers such as _sendStoryDel rely on
    // that.
    if (!batch.empty() && m_hooks.channelUp())
        m_hooks.sendBatch(std::move(batch));
    else
        handed = 0;
    co_return handed;
}

QCoro::Task<bool> FlashFamily::sendTo(QString peer, QByteArray payload)
{
    auto sending = sendToAll(QStringList { peer }, std::move(payload));
    const int handed = co_await std::move(sending);
    // There is a single peer, so the count is either 0 or 1 and 1 means it was handed to the
    // channel.
    co_return handed == 1;
}

QCoro::Task<> FlashFamily::postTextStory(QString text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return;
    auto posting = _postStory(Json { { "kind", "text" }, { "text", trimmed } });
    co_await std::move(posting);
}

QCoro::Task<bool> FlashFamily::postImageStory(QString file)
{
    auto posting = postMedia(std::move(file), u"image"_s, u"image/jpeg"_s, std::nullopt);
    co_return co_await std::move(posting);
}

QCoro::Task<bool> FlashFamily::postVideoStory(QString file)
{
    auto posting = postMedia(std::move(file), u"video"_s, u"video/mp4"_s, u"This video"_s);
    co_return co_await std::move(posting);
}

QCoro::Task<bool> FlashFamily::postAudioStory(QString file)
{
    auto posting = postMedia(std::move(file), u"audio"_s, u"audio/mp4"_s, u"This audio"_s);
    co_return co_await std::move(posting);
}

// The token is read first, so nothing is loaded or sealed without a relay account. The file is
// sealed on the device, only the sealed blob is uploaded, and the key travels inside the Flash's
// payload. Nothing enters the list until the upload gave a blob id, so a failure before that
// leaves no half-made Flash.
QCoro::Task<bool> FlashFamily::postMedia(
    QString file, QString kind, QString contentType, std::optional<QString> sizeLabel)
{
    const LifeToken::Watch life = m_life.watch();
    auto reading = relayToken();
    const std::optional<QString> token = co_await std::move(reading);
    if (life.gone() || !token)
        co_return false;
    const std::optional<QByteArray> bytes = fileBytes(file);
    if (!bytes)
        co_return false;
    // The limit is tested on the plain bytes, before the work of sealing. Images pass no label and
    // skip this test.
    if (sizeLabel && !m_hooks.guardMediaSize(bytes->size(), *sizeLabel))
        co_return false;
    auto sealing = MediaCrypto::seal(*bytes);
    const SealedMedia sealed = co_await std::move(sealing);
    if (life.gone())
        co_return false;
    auto uploading = RelayApi(m_hooks.relayBaseUrl()).uploadBlob(*token, contentType, sealed.blob);
    const QString blobId = co_await std::move(uploading);
    if (life.gone())
        co_return false;
    auto posting
        = _postStory(Json { { "kind", kind }, { "blobId", blobId }, { "key", sealed.keyB64 }, { "ct", contentType } });
    co_await std::move(posting);
    if (kind == u"image"_s)
        m_images.clear();
    // True means posted on this device; the Flash may still wait for the channel.
    co_return true;
}

QCoro::Task<> FlashFamily::_postStory(Json members)
{
    const LifeToken::Watch life = m_life.watch();
    const qint64 now = Clock::instance().nowMs();
    StoryItem item;
    item.id = _newStoryId();
    // Own items carry an empty author, which storiesOf uses as the key for the user's own Flashes.
    item.author = QString();
    item.mine = true;
    item.kind = textMember(members, "kind").value_or(u"text"_s);
    item.body = textMember(members, "text");
    item.blobId = textMember(members, "blobId");
    item.blobKey = textMember(members, "key");
    item.contentType = textMember(members, "ct");
    item.ts = now;
    item.expires = now + kLifetimeMs;
    // The list gets a copy. The code below works on the local item, which stays valid however the
    // list changes during the awaits.
    m_hooks.stories().push_back(item);
    m_hooks.notify();
    if (MessageStore* store = m_hooks.store()) {
        auto inserting = store->insertStory(rowOf(item));
        co_await std::move(inserting);
        if (life.gone())
            co_return;
    }
    // The id alone is kept, because the item is already in the list and _sendUnsent builds its
    // payload from there.
    if (!m_hooks.channelJoined()) {
        auto keeping = keepUnsent(item.id);
        co_await std::move(keeping);
        if (life.gone())
            co_return;
        logState(u"story", u"posted", Json { { "kind", item.kind }, { "to", 0 }, { "kept", true } });
        co_return;
    }
    auto sending = sendToAll(targets(), storyPayload(item));
    const int handed = co_await std::move(sending);
    if (life.gone())
        co_return;
    logState(u"story", u"posted", Json { { "kind", item.kind }, { "to", handed } });
}

QCoro::Task<> FlashFamily::loadUnsent()
{
    // No value means the settings were not read yet, while an empty list means nothing is waiting.
    if (m_unsent)
        co_return;
    const LifeToken::Watch life = m_life.watch();
    auto reading = m_hooks.settings->_r(kUnsentKey);
    const std::optional<QString> stored = co_await std::move(reading);
    // Tested again after the await: another caller may have loaded the list and added an id
    // meanwhile, and assigning here would lose it.
    if (!life.gone() && !m_unsent)
        m_unsent = unsentFrom(stored.value_or(QString()));
}

QCoro::Task<> FlashFamily::keepUnsent(QString id)
{
    const LifeToken::Watch life = m_life.watch();
    auto loading = loadUnsent();
    co_await std::move(loading);
    if (life.gone())
        co_return;
    // loadUnsent has filled m_unsent by now, so it can be dereferenced. The whole list is written
    // each time, not just the new id.
    m_unsent->append(id);
    Json list = Json::array();
    for (const QString& kept : *m_unsent)
        list.push_back(kept);
    auto saving = m_hooks.settings->_w(kUnsentKey, qstr(list.dump()));
    co_await std::move(saving);
}

QCoro::Task<> FlashFamily::_sendUnsent()
{
    const LifeToken::Watch life = m_life.watch();
    auto loading = loadUnsent();
    co_await std::move(loading);
    if (life.gone() || m_unsent->isEmpty())
        co_return;
    // The ids are taken out before the first await, so a second run finds an empty list and does
    // not send them again. A Flash kept during this run goes into the fresh list and waits for the
    // next one.
    const QStringList ids = std::exchange(*m_unsent, QStringList());
    auto clearing = m_hooks.settings->_d(kUnsentKey);
    co_await std::move(clearing);
    if (life.gone())
        co_return;
    for (const QString& id : ids) {
        const StoryItem* item = find(id);
        // A Flash may have been deleted, taken down or run out while it waited; its id is then
        // dropped.
        if (!item || !item->mine || _expired(*item, Clock::instance().nowMs()))
            continue;
        // Copied before the await, since the item pointer may no longer be valid when the log line
        // is written.
        const QString kind = item->kind;
        auto sending = sendToAll(targets(), storyPayload(*item));
        const int handed = co_await std::move(sending);
        if (life.gone())
            co_return;
        logState(u"story", u"posted", Json { { "kind", kind }, { "to", handed } });
    }
}

QCoro::Task<> FlashFamily::_redrive()
{
    // Before the chats and the database are loaded there is no one to send to yet.
    if (!m_hooks.channelJoined() || !m_hooks.conversations() || !m_hooks.store())
        co_return;
    const LifeToken::Watch life = m_life.watch();
    // Waiting Flashes go before the deletions, and the two do not overlap because the first is
    // awaited.
    auto sending = _sendUnsent();
    co_await std::move(sending);
    if (life.gone())
        co_return;
    auto redriving = _redriveStoryDeletes();
    co_await std::move(redriving);
}

std::vector<StoryItem> FlashFamily::storiesOf(const QString& author) const
{
    const qint64 now = Clock::instance().nowMs();
    std::vector<StoryItem> out;
    for (const StoryItem& item : m_hooks.stories())
        if ((item.mine ? QString() : item.author) == author && !_expired(item, now))
            out.push_back(item);
    return out;
}

std::vector<StoryItem> FlashFamily::myStories() const
{
    const qint64 now = Clock::instance().nowMs();
    std::vector<StoryItem> out;
    for (const StoryItem& item : m_hooks.stories())
        if (item.mine && !_expired(item, now))
            out.push_back(item);
    return out;
}

std::vector<StoryItem> FlashFamily::myStoryHistory() const
{
    std::vector<StoryItem> out;
    for (const StoryItem& item : m_hooks.stories())
        if (item.mine)
            out.push_back(item);
    // Newest first, with expired ones included, unlike myStories. The stable sort keeps list order
    // for Flashes with the same time.
    std::stable_sort(out.begin(), out.end(), [](const StoryItem& a, const StoryItem& b) { return a.ts > b.ts; });
    return out;
}

QStringList FlashFamily::storyAuthors() const
{
    const qint64 now = Clock::instance().nowMs();
    QStringList unviewed, viewed;
    for (const StoryItem& item : m_hooks.stories()) {
        if (item.mine || _expired(item, now))
            continue;
        if (!item.viewed && !unviewed.contains(item.author))
            unviewed.append(item.author);
        else if (item.viewed && !unviewed.contains(item.author) && !viewed.contains(item.author))
            viewed.append(item.author);
    }
    // An author can enter the viewed list first and the unviewed one later: with a viewed item of
    // A before an unviewed one, A is in both. Removing A from the viewed list here leaves each
    // author once, and those with something new come first.
    for (const QString& author : unviewed)
        viewed.removeAll(author);
    return unviewed + viewed;
}

bool FlashFamily::hasUnviewedFrom(const QString& author) const
{
    const qint64 now = Clock::instance().nowMs();
    const std::vector<StoryItem>& stories = m_hooks.stories();
    return std::any_of(stories.begin(), stories.end(), [&](const StoryItem& item) {
        // The same conditions that put an author in the unviewed half of storyAuthors, so the two
        // must change together.
        return !item.mine && item.author == author && !item.viewed && !_expired(item, now);
    });
}

} // namespace velkani
