/*
 * Forwards a message or an album by sending its content anew to another conversation. forward
 * splits the two cases: forwardLone checks the permission and picks a road by media kind and key,
 * while forwardAlbum sifts the members with keptOf and sends the rest through sendBatch. The
 * results are ForwardOutcome values that count what was sent and name what stayed behind. After a
 * suspension the roads ask the life watch, and once the state is gone they stop without recording
 * anything further. Media roads that need a plain temporary file must also dispose of it on the
 * way out.
 */
#include "app/state/messages/forwarding.h"

#include "app/crypto/media/media_v2_key.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/expressive/mm_ref.h"
#include "app/state/common/state_log.h"
#include "app/state/common/stored_control_texts.h"
#include "app/state/media_send/media_send_family.h"
#include "app/state/wire/message_payload.h"

#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// The plain bytes of a sealed photo for the batch; empty leaves the item out.
QCoro::Task<QByteArray> plainBytesOf(QString sealedPath, std::optional<QString> key)
{
    auto reading = VelkaniStorage::instance().readSealed(std::move(sealedPath), std::move(key));
    const std::optional<QByteArray> plain = co_await std::move(reading);
    co_return plain.value_or(QByteArray());
}

ForwardOutcome leftBehind(const Message& message, ForwardLeftReason reason)
{
    ForwardOutcome outcome;
    outcome.leave(message.id(), reason);
    return outcome;
}

ForwardOutcome sentOne()
{
    return ForwardOutcome { .sent = 1, .left = {} };
}

// Counts this forward on top of those the message already went through: one never forwarded goes
// out with 1, one that arrived with 2 goes out with 3.
int nextHops(const Message& message)
{
    return message.forwardHops() + 1;
}

} // namespace

Forwarding::Forwarding(const MessageSources& sources, const ForwardRoads& roads) : m_sources(sources), m_roads(roads)
{
}

// Tests a single bit, so other permission bits do not matter. It is static because filing into a
// Focus asks the same question.
bool Forwarding::canForward(const Message& message)
{
    return (message.perms() & kDenyForward) == 0;
}

QCoro::Task<ForwardOutcome> Forwarding::forward(Conversation to, Message message)
{
    if (message.deleted())
        co_return leftBehind(message, ForwardLeftReason::deleted);
    // The album is found from whichever member was picked, so forwarding one photo of it forwards
    // them all. Fewer than two members means the message goes alone.
    QList<Message> album = m_sources.mediaSend()._albumOf(message);
    if (album.size() >= 2) {
        auto forwarding = forwardAlbum(std::move(to), std::move(album));
        co_return co_await std::move(forwarding);
    }
    auto forwarding = forwardLone(std::move(to), std::move(message));
    co_return co_await std::move(forwarding);
}

QCoro::Task<ForwardOutcome> Forwarding::forwardLone(Conversation to, Message message)
{
    // Comes before the choice of road, so a refusal holds for every kind, and it is the reason
    // reported even when the media is not on this device.
    if (!canForward(message)) {
        logRefused(message);
        co_return leftBehind(message, ForwardLeftReason::forwardRefused);
    }
    const MediaKind kind = message.mediaKind();
    // The cases that return need no sealed file. Those that break share the file test below, so a
    // new kind has to be put in one group or the other.
    switch (kind) {
    case MediaKind::none: {
        auto forwarding = forwardText(std::move(to), std::move(message));
        co_return co_await std::move(forwarding);
    }
    case MediaKind::contact: {
        auto forwarding = forwardCard(std::move(to), std::move(message));
        co_return co_await std::move(forwarding);
    }
    case MediaKind::expression: {
        auto forwarding = forwardExpression(std::move(to), std::move(message));
        co_return co_await std::move(forwarding);
    }
    case MediaKind::location:
    case MediaKind::pay:
    case MediaKind::poll:
        co_return leftBehind(message, ForwardLeftReason::kindNotForwarded);
    case MediaKind::image:
    case MediaKind::sticker:
    case MediaKind::file:
    case MediaKind::voice:
    case MediaKind::video:
        break;
    }
    const std::optional<QString> sealed = sealedCopyOf(message);
    if (!sealed)
        co_return leftBehind(message, ForwardLeftReason::notLocal);
    // Voice is tested first and takes its own road whatever its key. Other media with a chunked
    // key goes through forwardLarge, including images and stickers.
    const bool chunked = MediaV2Key::isV2(message.mediaKey());
    if (kind == MediaKind::voice) {
        auto forwarding = forwardFromCopy(std::move(to), std::move(message), *sealed, u"fwd_voice.m4a"_s);
        co_return co_await std::move(forwarding);
    }
    if (chunked) {
        auto forwarding = forwardLarge(std::move(to), std::move(message), kind == MediaKind::video);
        co_return co_await std::move(forwarding);
    }
    if (kind == MediaKind::video) {
        auto forwarding = forwardFromCopy(std::move(to), std::move(message), *sealed, u"fwd_video.mp4"_s);
        co_return co_await std::move(forwarding);
    }
    // What remains is an image, sticker or file whose key is not chunked; it is small enough in
    // form to be read whole into memory.
    auto forwarding = forwardBytes(std::move(to), std::move(message), *sealed);
    co_return co_await std::move(forwarding);
}

QCoro::Task<ForwardOutcome> Forwarding::forwardText(Conversation to, Message message)
{
    // Trimming serves the test alone; the text goes out with its spaces as they were.
    if (message.text().trimmed().isEmpty())
        co_return leftBehind(message, ForwardLeftReason::nothingToSend);
    // This call gives no result to wait for, so handing the text over already counts as sent.
    m_roads.sendText(to, message.text(), nextHops(message), message.linkPreview());
    co_return sentOne();
}

// Unseals the file into memory and passes the bytes to the send family, which reports whether it
// stored them.
QCoro::Task<ForwardOutcome> Forwarding::forwardBytes(Conversation to, Message message, QString sealedPath)
{
    const LifeToken::Watch life = m_life.watch();
    ForwardOutcome outcome;
    try {
        auto reading = VelkaniStorage::instance().readSealed(sealedPath, message.mediaKey());
        const std::optional<QByteArray> plain = co_await std::move(reading);
        // With the state gone, the outcome stays empty: the message is listed neither as sent nor
        // as left.
        if (life.gone())
            co_return outcome;
        if (!plain) {
            outcome.leave(message.id(), ForwardLeftReason::failed);
            co_return outcome;
        }
        const MediaKind kind = message.mediaKind();
        bool stored = false;
        if (kind == MediaKind::file) {
            // A file without a type or name still goes out, as application/octet-stream and
            // "file"; the image road below has its own defaults.
            auto sending = m_sources.mediaSend().sendFile(std::move(to), *plain,
                message.contentType().value_or(u"application/octet-stream"_s), message.mediaName().value_or(u"file"_s),
                MediaSendOptions { .fwdHops = nextHops(message) });
            stored = co_await std::move(sending);
        } else {
            // Images and stickers share this road; passing the kind is what keeps a sticker a
            // sticker.
            auto sending = m_sources.mediaSend().sendImage(std::move(to), *plain,
                message.contentType().value_or(u"image/jpeg"_s), message.mediaName().value_or(u"photo.jpg"_s),
                MediaSendOptions { .fwdHops = nextHops(message), .kind = kind });
            stored = co_await std::move(sending);
        }
        if (life.gone())
            co_return outcome;
        // A copy the road refused (too large, a blocked chat) was not forwarded.
        if (!stored) {
            outcome.leave(message.id(), ForwardLeftReason::failed);
            co_return outcome;
        }
        outcome.sent = 1;
        logForwarded(kind == MediaKind::file ? "file" : kind == MediaKind::sticker ? "sticker" : "image");
    } catch (const std::exception& error) {
        if (!life.gone())
            logFailed(outcome, message, error, false);
    }
    co_return outcome;
}

// Used for voice and for videos without a chunked key: both send calls take a path, so the sealed
// file is first opened into a temporary plain one.
QCoro::Task<ForwardOutcome> Forwarding::forwardFromCopy(
    Conversation to, Message message, QString sealedPath, QString copyName)
{
    const LifeToken::Watch life = m_life.watch();
    VelkaniStorage& storage = VelkaniStorage::instance();
    ForwardOutcome outcome;
    // Declared outside the try so that the disposal at the end reaches the file after an exception
    // as well.
    std::optional<QString> copy;
    try {
        auto copying = storage.tmpPlainCopy(sealedPath, message.mediaKey(), copyName);
        copy = co_await std::move(copying);
        if (life.gone()) {
            storage.disposeTmp(copy);
            co_return outcome;
        }
        if (!copy) {
            outcome.leave(message.id(), ForwardLeftReason::failed);
            co_return outcome;
        }
        const bool voice = message.mediaKind() == MediaKind::voice;
        if (voice) {
            auto sending = m_sources.mediaSend().sendVoice(
                std::move(to), *copy, VoiceSendOptions { .fwdHops = nextHops(message) });
            // The result of the send is not used; success is read from the file itself further
            // down.
            co_await std::move(sending);
        } else {
            auto sending = m_sources.mediaSend().sendVideo(
                std::move(to), *copy, u"video/mp4"_s, MediaSendOptions { .fwdHops = nextHops(message) });
            co_await std::move(sending);
        }
        if (life.gone()) {
            storage.disposeTmp(copy);
            co_return outcome;
        }
        // Both roads delete the copy once they sealed it; a copy still there was refused.
        if (QFileInfo::exists(*copy)) {
            outcome.leave(message.id(), ForwardLeftReason::failed);
        } else {
            outcome.sent = 1;
            logForwarded(voice ? "voice" : "video");
        }
    } catch (const std::exception& error) {
        if (!life.gone())
            logFailed(outcome, message, error, false);
    }
    // Reached after success, refusal and exception alike. It keeps unsealed media from staying in
    // the temporary folder.
    storage.disposeTmp(copy);
    co_return outcome;
}

QCoro::Task<ForwardOutcome> Forwarding::forwardCard(Conversation to, Message message)
{
    // The card is read back from the message text and shared again by account and label, so text
    // that does not decode leaves nothing to send.
    const std::optional<ContactCard> card = decodeContactCard(message.text());
    if (!card)
        co_return leftBehind(message, ForwardLeftReason::nothingToSend);
    const LifeToken::Watch life = m_life.watch();
    ForwardOutcome outcome;
    try {
        auto sending = m_sources.mediaSend().sendContactShare(std::move(to), card->account, card->label);
        co_await std::move(sending);
        if (!life.gone()) {
            // No success value is read here: a send that returns without throwing is counted as
            // sent.
            outcome.sent = 1;
            logForwarded("cshare");
        }
    } catch (const std::exception& error) {
        if (!life.gone())
            logFailed(outcome, message, error, false);
    }
    co_return outcome;
}

QCoro::Task<ForwardOutcome> Forwarding::forwardExpression(Conversation to, Message message)
{
    // "self" names the face of whoever sent the expression: the expression
    // road refuses it, since a copy would show another face than the source.
    const std::optional<MmRef> ref = MmRef::decode(message.text());
    if (!ref || ref->isSelf())
        co_return leftBehind(message, ForwardLeftReason::nothingToSend);
    const LifeToken::Watch life = m_life.watch();
    ForwardOutcome outcome;
    try {
        auto sending = m_sources.mediaSend().sendExpression(std::move(to), *ref);
        // Unlike the card road, this one reports a refusal by its return value, so a false has to
        // be recorded as failed.
        const bool sent = co_await std::move(sending);
        if (life.gone())
            co_return outcome;
        if (!sent) {
            outcome.leave(message.id(), ForwardLeftReason::failed);
            co_return outcome;
        }
        outcome.sent = 1;
        logForwarded("mm");
    } catch (const std::exception& error) {
        if (!life.gone())
            logFailed(outcome, message, error, false);
    }
    co_return outcome;
}

// Takes four members, one deleted and one view-once, as follows: keptOf records those two as left
// and keeps two, the batch stores both, and the outcome reads two sent and two left.
QCoro::Task<ForwardOutcome> Forwarding::forwardAlbum(Conversation to, QList<Message> members)
{
    ForwardOutcome outcome;
    QList<KeptMember> kept = keptOf(members, outcome);
    if (kept.isEmpty())
        co_return outcome;
    // A single survivor is sent as an ordinary message, so it takes the road of its own kind and
    // key instead of forming an album of one.
    if (kept.size() == 1) {
        auto forwarding = forwardLone(std::move(to), kept.first().message);
        outcome.add(co_await std::move(forwarding));
        co_return outcome;
    }
    auto sending = sendBatch(std::move(to), std::move(kept));
    // Merged rather than assigned, since the outcome already holds the members keptOf left out.
    outcome.add(co_await std::move(sending));
    co_return outcome;
}

// The order of the tests decides which reason is reported. A deleted member whose file is also
// missing is reported as deleted, and one that is both missing and refused counts as not local and
// writes no refusal to the log.
QList<Forwarding::KeptMember> Forwarding::keptOf(const QList<Message>& members, ForwardOutcome& outcome) const
{
    QList<KeptMember> kept;
    for (const Message& member : members) {
        const std::optional<QString> sealed = sealedCopyOf(member);
        if (member.deleted()) {
            outcome.leave(member.id(), ForwardLeftReason::deleted);
        } else if (member.viewOnce()) {
            outcome.leave(member.id(), ForwardLeftReason::viewOnce);
        } else if (!sealed) {
            outcome.leave(member.id(), ForwardLeftReason::notLocal);
        } else if (!canForward(member)) {
            logRefused(member);
            outcome.leave(member.id(), ForwardLeftReason::forwardRefused);
        } else {
            // The resolved path travels with the member, so sendBatch need not look for the file
            // again.
            kept.append({ member, *sealed });
        }
    }
    return kept;
}

QCoro::Task<ForwardOutcome> Forwarding::sendBatch(Conversation to, QList<KeptMember> kept)
{
    const LifeToken::Watch life = m_life.watch();
    VelkaniStorage& storage = VelkaniStorage::instance();
    ForwardOutcome outcome;
    QList<MediaBatchItem> items;
    // Runs parallel to items: built[i] is the source id of items[i]. It is needed because the
    // items are moved into the send call, and the answer comes back by position.
    QStringList built;
    // The videos' plain copies, to be disposed of.
    QStringList copies;
    int largestHops = 0;
    for (const KeptMember& member : kept) {
        auto building = batchItemOf(member.message, member.sealedPath);
        std::optional<MediaBatchItem> item = co_await std::move(building);
        // Noted before the life test, so a copy finished just as the state went is still cleaned
        // up at the end.
        if (item && item->path)
            copies.append(*item->path);
        if (life.gone())
            break;
        if (!item) {
            outcome.leave(member.message.id(), ForwardLeftReason::failed);
            continue;
        }
        // A batch carries one hop count, so the highest is used: members with 0, 2 and 1 give 1 +
        // 2 = 3. Members that could not be built do not count.
        largestHops = std::max(largestHops, member.message.forwardHops());
        built.append(member.message.id());
        items.append(std::move(*item));
    }
    if (!life.gone() && !items.isEmpty()) {
        const Message& first = kept.first().message;
        // The album's text sits on its first item. If the original item 0 was left out, the first
        // one kept has another index and the batch goes without a caption.
        const QString caption = first.albumIdx() == 0 ? first.text() : QString();
        // Taken before the items are moved away. The log therefore reports how many were handed
        // over, not how many were stored.
        const qsizetype n = items.size();
        try {
            auto sending = m_sources.mediaSend().sendMediaBatch(
                std::move(to), std::move(items), caption, MediaBatchOptions { .fwdHops = 1 + largestHops });
            const QList<bool> stored = co_await std::move(sending);
            if (!life.gone()) {
                // Only the members the batch stored were forwarded; it refused the rest.
                for (qsizetype i = 0; i < built.size(); ++i) {
                    // A list shorter than built counts the rest as refused: three built and an
                    // answer of true, false gives one sent and two left.
                    if (i < stored.size() && stored[i])
                        outcome.sent += 1;
                    else
                        outcome.leave(built[i], ForwardLeftReason::failed);
                }
                if (outcome.sent > 0)
                    logState(u"msg", u"forward", Json { { "kind", "album" }, { "n", n } });
            }
        } catch (const std::exception& error) {
            if (!life.gone()) {
                logState(u"error", u"forward_fail", Json { { "err", EventLog::ownErrText(error) } });
                // After a throw, no member is known to have been stored, so all that were built
                // are listed as failed. Those that could not be built are in the outcome already.
                for (const QString& id : built)
                    outcome.leave(id, ForwardLeftReason::failed);
            }
        }
    }
    // The batch deletes each video's copy once it prepared it; a copy still
    // there belongs to a video it refused or failed on.
    for (const QString& copy : copies) {
        if (QFileInfo::exists(copy))
            storage.disposeTmp(copy);
    }
    co_return outcome;
}

// Videos are unsealed to a temporary file right away, whereas other members get a loader that
// reads them when the batch asks. A missing result here thus means a failed video; an unreadable
// photo shows up later as empty bytes.
QCoro::Task<std::optional<MediaBatchItem>> Forwarding::batchItemOf(Message member, QString sealedPath)
{
    MediaBatchItem item;
    if (member.mediaKind() == MediaKind::video) {
        auto copying = VelkaniStorage::instance().tmpPlainCopy(sealedPath, member.mediaKey(), u"fwd_video.mp4"_s);
        const std::optional<QString> copy = co_await std::move(copying);
        if (!copy)
            co_return std::nullopt;
        item.isVideo = true;
        item.path = copy;
        // The recorded size is preferred; the length of the plain copy stands in when there is
        // none.
        item.size = member.mediaSize().value_or(QFileInfo(*copy).size());
        item.mime = member.contentType().value_or(u"video/mp4"_s);
        item.name = u"video.mp4"_s;
        co_return item;
    }
    // Path and key are captured by value because the loader runs after this coroutine has
    // finished. plainBytesOf also takes its arguments by value, so its task does not depend on the
    // loader's captures.
    item.load = [sealedPath, key = member.mediaKey()] { return plainBytesOf(sealedPath, key); };
    item.size = member.mediaSize().value_or(0);
    item.name = member.mediaName().value_or(u"photo.jpg"_s);
    item.mime = member.contentType().value_or(u"image/jpeg"_s);
    co_return item;
}

// Sends by path, so a large file is not held in memory as a whole. The same road serves videos and
// other chunked media, told apart by isVideo.
QCoro::Task<ForwardOutcome> Forwarding::forwardLarge(Conversation to, Message message, bool isVideo)
{
    const LifeToken::Watch life = m_life.watch();
    VelkaniStorage& storage = VelkaniStorage::instance();
    ForwardOutcome outcome;
    // Resolved again instead of trusting the caller's earlier look, so the method holds up when
    // called on its own.
    const std::optional<QString> sealed = sealedCopyOf(message);
    if (!sealed) {
        outcome.leave(message.id(), ForwardLeftReason::notLocal);
        co_return outcome;
    }
    // One name serves both the temporary file and the send: "report.pdf" is opened as
    // "fwd_report.pdf" and sent as "report.pdf".
    const QString name = message.mediaName().value_or(isVideo ? u"video.mp4"_s : u"file"_s);
    std::optional<QString> copy;
    try {
        // A chunked file is opened file to file on the worker pool.
        auto copying = storage.tmpPlainCopy(*sealed, message.mediaKey(), u"fwd_"_s + name);
        copy = co_await std::move(copying);
        if (life.gone()) {
            storage.disposeTmp(copy);
            co_return outcome;
        }
        if (!copy) {
            outcome.leave(message.id(), ForwardLeftReason::failed);
            co_return outcome;
        }
        auto sending = m_sources.mediaSend().sendLargeItem(std::move(to), *copy,
            message.contentType().value_or(u"application/octet-stream"_s), name, isVideo,
            LargeItemOptions { .fwdHops = nextHops(message) });
        const std::optional<Message> stored = co_await std::move(sending);
        if (!life.gone()) {
            // The road returns the stored message, and none means it refused the item.
            if (stored) {
                outcome.sent = 1;
                logState(u"msg", u"forward", Json { { "kind", isVideo ? "video" : "file" }, { "v", 2 } });
            } else {
                outcome.leave(message.id(), ForwardLeftReason::failed);
            }
        }
    } catch (const std::exception& error) {
        if (!life.gone())
            logFailed(outcome, message, error, true);
    }
    storage.disposeTmp(copy);
    co_return outcome;
}

// Needs a path, a key and an existing regular file, since without the key the file could not be
// opened. It returns the resolved path, which callers should use in place of the message's own
// mediaPath.
std::optional<QString> Forwarding::sealedCopyOf(const Message& message) const
{
    const std::optional<QString>& path = message.mediaPath();
    if (!path || path->isEmpty() || !message.mediaKey())
        return std::nullopt;
    const QString resolved = m_sources.resolveMedia(*path);
    if (!QFileInfo(resolved).isFile())
        return std::nullopt;
    return resolved;
}

void Forwarding::logForwarded(const char* kind) const
{
    logState(u"msg", u"forward", Json { { "kind", kind } });
}

// Logs the error and records the message as left in one step, so a handler that calls this must
// not call leave as well. The v2 flag adds "v": 2 to the log entry, as the large-file road does on
// success.
void Forwarding::logFailed(ForwardOutcome& outcome, const Message& message, const std::exception& error, bool v2) const
{
    Json data = v2 ? Json { { "v", 2 } } : Json::object();
    data["err"] = EventLog::ownErrText(error);
    logState(u"error", u"forward_fail", data);
    outcome.leave(message.id(), ForwardLeftReason::failed);
}

void Forwarding::logRefused(const Message& message) const
{
    // A message without a wire id is logged with an empty string, so the field is present either
    // way.
    logState(u"trust", u"forward_blocked", Json { { "wire", message.wireId().value_or(QString()) } });
}

} // namespace velkani
