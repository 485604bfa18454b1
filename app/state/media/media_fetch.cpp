/*
 * Brings a message's sealed media from the relay to local storage and records the result on the
 * message. fetch() returns at once when the file is here, and otherwise picks a route by the key:
 * a key that decodes as MediaV2Key goes to fetchV2(), any other is downloaded whole and opened in
 * memory. Both routes retry with pauses, then end in adoptPath() or markGoneIfLost(). The state
 * can end during any suspension, so a life watch is consulted after a wait and before members are
 * used again. Messages are looked up again by id rather than kept as pointers across waits.
 */
#include "app/state/media/media_fetch.h"

#include "app/crypto/media/media_seal.h"
#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/net/relay/relay_api.h"
#include "app/net/relay/relay_exception.h"
#include "app/state/common/state_log.h"
#include "app/state/media/held_media.h"
#include "app/state/media/media_blob_ids.h"
#include "app/state/media/media_hooks.h"
#include "app/util/clock.h"
#include "app/util/optional_text.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <utility>

using namespace Qt::StringLiterals;

namespace velkani {

// One chunked download shared by every caller asking for the same message. `path` must be set
// before `done` finishes, because waiters read it as soon as they resume.
struct MediaFetch::Running {
    Completion done;
    std::optional<QString> path;
};

namespace {

// "image" of "MediaKind.image".
QString kindName(MediaKind kind)
{
    return toString(kind).section(u'.', 1);
}

// The relay's status inside the client's "<operation> failed (<status>)".
std::optional<int> relayStatusOf(const RelayException& error)
{
    // Exactly three digits in parentheses count: "get failed (404)" gives 404, and a message
    // without that form gives none.
    static const QRegularExpression pattern(u"failed \\((\\d{3})\\)"_s);
    const QRegularExpressionMatch match = pattern.match(error.message());
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

class RootMismatch : public std::runtime_error {
public:
    RootMismatch() : std::runtime_error("root mismatch") { }
};

class StorageUnavailable : public std::runtime_error {
public:
    StorageUnavailable() : std::runtime_error("storage unavailable") { }
};

} // namespace

MediaFetch::MediaFetch(const MediaHooks& hooks, const HeldMedia& held, const LifeToken& life)
    : m_hooks(hooks), m_held(held), m_life(life)
{
}

// Decides whether a failure means the media is lost for good or may work later. A 404 or 416 from
// the relay, a failed decryption and a wrong root are lost. Other relay errors, file errors and
// missing storage are not.
MediaFetch::Failure MediaFetch::failureOf(const std::exception& error)
{
    const QString err = QString::fromUtf8(error.what()).left(120);
    if (const auto* relay = dynamic_cast<const RelayException*>(&error)) {
        const std::optional<int> status = relayStatusOf(*relay);
        return Failure { err, status == 404 || status == 416 };
    }
    if (dynamic_cast<const MediaFileError*>(&error))
        return Failure { err, false };
    // Bytes that did not open under the message's key, or a wrong root.
    const bool lost = dynamic_cast<const CryptoError*>(&error) || dynamic_cast<const RootMismatch*>(&error);
    return Failure { err, lost };
}

QString MediaFetch::folderOf(const Message& message)
{
    return message.mediaKind() == MediaKind::file ? u"files"_s : u"media"_s;
}

QString MediaFetch::extensionOf(const Message& message)
{
    switch (message.mediaKind()) {
    case MediaKind::voice:
        return u".m4a"_s;
    case MediaKind::file:
        return extOf(message.mediaName().value_or(QString()));
    default:
        return {};
    }
}

// "Report.PDF" gives ".pdf"; ".profile" and "archive." give nothing. The limit counts the dot, so
// at most nine characters may follow it, and a slash is refused because the result becomes part of
// a file name.
QString MediaFetch::extOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    const QString ext = name.mid(dot).toLower();
    return ext.size() < 11 && !ext.contains(u'/') ? ext : QString();
}

std::optional<V2Paths> MediaFetch::v2PathsFor(const Message& message)
{
    const std::optional<QString>& blobId = message.blobId();
    if (!hasText(blobId) || !media_blob_ids::valid(*blobId))
        return std::nullopt;
    // Only the part before the first dot names the file, which keeps the capability out of it. For
    // a file message, blob id "ab~1.cap" and name "x.PDF" give "ab_1.pdf.enc", with
    // "ab_1.pdf.enc.part" while downloading. Streaming reads the same partial file through these
    // paths.
    const QString stem = blobId->section(u'.', 0, 0).replace(u'~', u'_');
    const QString ext = message.mediaKind() == MediaKind::file ? extensionOf(message) : QString();
    const std::optional<QString> path
        = VelkaniStorage::instance().sealedBlobPath(folderOf(message), stem + ext + u".enc"_s);
    if (!path)
        return std::nullopt;
    return V2Paths { *path + u".part"_s, *path };
}

bool MediaFetch::heldOnData(const Message& message) const
{
    // Messages with a path, a gone mark or no blob id are not held, as there is nothing left to
    // fetch for them.
    const MediaKind kind = message.mediaKind();
    return !m_hooks.sources.autoDownloadMetered() && m_held.metered() && !hasText(message.mediaPath())
        && !message.mediaGone() && hasText(message.blobId()) && kind != MediaKind::voice && kind != MediaKind::sticker;
}

bool MediaFetch::overMyCap(const Message& message) const
{
    // A missing size counts as 0 and a size equal to the limit still passes. My own messages are
    // exempt.
    return !message.mine() && !hasText(message.mediaPath()) && hasText(message.blobId())
        && message.mediaSize().value_or(0) > m_hooks.sources.largeMediaMaxBytes();
}

QCoro::Task<> MediaFetch::download(Conversation conversation, Message message, QString key)
{
    if (heldOnData(message)) {
        logState(u"media"_s, u"held_on_data"_s,
            Json { { "kind", kindName(message.mediaKind()) }, { "sz", message.mediaSize().value_or(0) } });
        m_hooks.notify();
        co_return;
    }
    auto fetching = fetch(std::move(conversation), std::move(message), std::move(key));
    co_await std::move(fetching);
}

QCoro::Task<std::optional<QString>> MediaFetch::fetch(Conversation conversation, Message message, QString key)
{
    const LifeToken::Watch life = m_life.watch();
    // Comes before the cap and token checks, so a file already here is returned even when a new
    // download would be refused. The stored path is returned, not the resolved one.
    if (hasText(message.mediaPath()) && QFileInfo::exists(m_hooks.sources.paths().resolve(*message.mediaPath())))
        co_return message.mediaPath();
    if (overMyCap(message)) {
        logState(u"media"_s, u"over_cap"_s, Json { { "sz", message.mediaSize().value_or(0) } });
        co_return std::nullopt;
    }
    const std::optional<QString> token = m_hooks.sources.token();
    const std::optional<QString> blobId = message.blobId();
    if (!hasText(token) || !hasText(blobId) || key.isEmpty() || !media_blob_ids::valid(*blobId))
        co_return std::nullopt;
    if (const std::optional<MediaV2Key> v2 = MediaV2Key::decode(key)) {
        auto fetching = fetchV2(std::move(conversation), std::move(message), *blobId, *v2);
        co_return co_await std::move(fetching);
    }
    const QString contactId = conversation.contact().id();
    const QString messageId = message.id();
    const RelayApi api(m_hooks.sources.relayBaseUrl());
    // Carries the error out of the handler, since C++ allows no co_await inside a catch block and
    // the pause must come after it. Only the final attempt's failure decides the gone mark: a 404
    // followed by a timeout leaves the message fetchable.
    Failure last;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        try {
            auto downloading = api.downloadBlob(*token, *blobId);
            const BlobDownload blob = co_await std::move(downloading);
            life.check();
            // Opening proves that the bytes match the key before anything is stored. What gets
            // written is still the ciphertext; the plain bytes serve only for the logged size.
            auto opening = MediaCrypto::open(blob.ciphertext, key);
            const QByteArray plain = co_await std::move(opening);
            life.check();
            const std::optional<QString> path = VelkaniStorage::instance().writeSealedBlob(
                folderOf(message), *blobId + extensionOf(message) + u".enc"_s, blob.ciphertext);
            if (!path)
                throw StorageUnavailable();
            adoptPath(contactId, messageId, *path, key);
            logState(u"media"_s, u"download_ok"_s, Json { { "bytes", plain.size() }, { "try", attempt } });
            if (message.mediaKind() == MediaKind::video && !message.viewOnce()) {
                // The stored message is used because adoptPath() set the new path there and not on
                // the local copy.
                if (Message* stored = find(contactId, messageId)) {
                    auto posting = m_hooks.seams.queuePoster(*stored);
                    Q_UNUSED(posting);
                }
            }
            co_return path;
        } catch (const StateGone&) {
            co_return std::nullopt;
        } catch (const std::exception& error) {
            last = failureOf(error);
        }
        logState(u"error"_s, u"download_fail"_s, Json { { "try", attempt }, { "err", last.err } });
        // No pause follows the last attempt, so the pause table needs one entry fewer than
        // kAttempts.
        if (attempt + 1 < kAttempts) {
            co_await delayFor(kV1Pauses[attempt]);
            if (life.gone())
                co_return std::nullopt;
        }
    }
    markGoneIfLost(contactId, messageId, last, false);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> MediaFetch::fetchV2(
    Conversation conversation, Message message, QString blobId, MediaV2Key key)
{
    const LifeToken::Watch life = m_life.watch();
    const QString messageId = message.id();
    // Nothing suspends between this lookup and the insertion below, so on the main thread two
    // callers cannot both start a download. The shared pointer is copied because the map entry is
    // erased before waiters resume.
    if (const auto it = m_running.find(messageId); it != m_running.end()) {
        const std::shared_ptr<Running> running = it->second;
        co_await running->done.wait();
        // A const view: QCoro's co_return would move the path out for every later waiter.
        co_return std::as_const(running->path);
    }
    const auto running = std::make_shared<Running>();
    // Registered before the fetch is called, as a QCoro task runs at once up to its first
    // suspension.
    m_running[messageId] = running;
    auto fetching = fetchV2Once(std::move(conversation), std::move(message), std::move(blobId), std::move(key));
    running->path = co_await std::move(fetching);
    // Once the state is gone the map must not be touched, but waiters still have to be woken
    // through the local pointer. Erasing before finish() means a waiter that resumes and asks
    // again starts a new download.
    if (!life.gone())
        m_running.erase(messageId);
    running->done.finish();
    co_return std::as_const(running->path);
}

QCoro::Task<std::optional<QString>> MediaFetch::fetchV2Once(
    Conversation conversation, Message message, QString blobId, MediaV2Key key)
{
    const LifeToken::Watch life = m_life.watch();
    const std::optional<V2Paths> paths = v2PathsFor(message);
    if (!paths)
        co_return std::nullopt;
    const QString contactId = conversation.contact().id();
    const QString messageId = message.id();
    // Each of the n chunks carries its own tag, so three chunks make the sealed file three tags
    // longer than the plain one.
    const qint64 sealedLength = key.size() + MediaCryptoV2::kTagBytes * key.n();
    const RelayApi api(m_hooks.sources.relayBaseUrl());
    // Captures no `this`, so a late progress call after the state ends does nothing.
    RelayApi::Progress progress = [life, report = m_hooks.seams.progress, messageId](double fraction) {
        if (!life.gone())
            report(messageId, fraction);
    };
    Failure last;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        try {
            auto downloading = api.downloadBlobV2(blobId, paths->part, progress, sealedLength);
            co_await std::move(downloading);
            life.check();
            auto hashing = MediaCryptoV2::rootOfFile(paths->part, key.size(), key.n());
            const QByteArray root = co_await std::move(hashing);
            life.check();
            if (root != key.root()) {
                // Removes the bad bytes so that the next attempt does not find them under the
                // partial name.
                QFile::remove(paths->part);
                throw RootMismatch();
            }
            // QFile::rename() does not overwrite, so an earlier file at the final path has to go
            // first.
            QFile::remove(paths->path);
            if (!QFile::rename(paths->part, paths->path))
                throw StorageUnavailable();
            VelkaniStorage::instance().evict(paths->path);
            m_hooks.seams.clearProgress(messageId);
            adoptPath(contactId, messageId, paths->path, key.encode());
            logState(u"media"_s, u"download_ok"_s, Json { { "bytes", key.size() }, { "try", attempt }, { "v", 2 } });
            co_return paths->path;
        } catch (const StateGone&) {
            co_return std::nullopt;
        } catch (const std::exception& error) {
            last = failureOf(error);
        }
        logState(u"error"_s, u"download_fail"_s, Json { { "try", attempt }, { "v", 2 }, { "err", last.err } });
        if (attempt + 1 < kAttempts) {
            co_await delayFor(kV2Pauses[attempt]);
            if (life.gone())
                co_return std::nullopt;
        }
    }
    m_hooks.seams.clearProgress(messageId);
    markGoneIfLost(contactId, messageId, last, true);
    // markGoneIfLost() leaves the notification to this route, which needs one even without a gone
    // mark because the progress was just cleared.
    m_hooks.notify();
    co_return std::nullopt;
}

Message* MediaFetch::find(const QString& contactId, const QString& messageId)
{
    return m_hooks.sources.loadedMessage(contactId, messageId);
}

void MediaFetch::adoptPath(const QString& contactId, const QString& messageId, const QString& path, const QString& key)
{
    MessageStore& store = m_hooks.sources.messageStore();
    // The store is updated even when the message is not loaded. The task is not awaited, so the
    // loaded message changes without waiting for the write.
    auto storing = store.updateMediaPath(contactId, messageId, path, std::nullopt, key);
    Q_UNUSED(storing);
    Message* message = find(contactId, messageId);
    if (message) {
        message->setMediaPath(path);
        if (!hasText(message->mediaKey()))
            message->setMediaKey(key);
    }
    // For a message that is not loaded the old mark is unknown, so the store's is cleared
    // regardless. The flag has to be read here, before it is reset below.
    if (!message || message->mediaGone()) {
        auto clearing = store.setMediaGone(contactId, messageId, false);
        Q_UNUSED(clearing);
    }
    if (message) {
        message->setMediaGone(false);
        m_hooks.inbound.focusSourceChanged(contactId, *message);
    }
    m_hooks.notify();
}

void MediaFetch::markGoneIfLost(const QString& contactId, const QString& messageId, const Failure& last, bool v2)
{
    Message* message = find(contactId, messageId);
    // Without a live channel a loss is not recorded, and a message already marked is not marked or
    // logged again. One that is not loaded is still marked in the store, with its kind logged as
    // none.
    if (!last.lost || !m_hooks.sources.channelLive() || (message && message->mediaGone()))
        return;
    const MediaKind kind = message ? message->mediaKind() : MediaKind::none;
    if (message)
        message->setMediaGone(true);
    auto marking = m_hooks.sources.messageStore().setMediaGone(contactId, messageId, true);
    Q_UNUSED(marking);
    Json data { { "kind", kindName(kind) } };
    if (v2)
        data["v"] = 2;
    logState(u"media"_s, u"media_gone"_s, data);
    if (!v2)
        m_hooks.notify();
}

} // namespace velkani
