/*
 * Takes a plain file on disk to a sealed, uploaded and announced message. send() checks the file,
 * has outgoing() build the message, stores it, then runs seal() and uploadInto(); upload() enters
 * at that last step for an item sealed earlier. The key that seal() writes into the message is
 * what uploadInto() decodes, so the order is fixed. Both steps change the caller's message and,
 * through shown(), the copy in the loaded conversation. After each wait the life watch is tested
 * before any member is used.
 */
#include "app/state/media_send/large_item_send.h"
#include "app/state/media/media_family.h"

#include "app/crypto/media/media_seal.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_exception.h"
#include "app/state/common/state_log.h"
#include "app/state/media_send/media_announce.h"
#include "app/state/media_send/media_send_hooks.h"
#include "app/state/media_send/media_transfers.h"
#include "app/state/media_send/sealed_upload.h"
#include "app/util/clock.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

constexpr double kMegabyte = 1'000'000.0;

QString quoted(const QString& name)
{
    return u'"' + name + u'"';
}

QString wholeMegabytes(qint64 bytes)
{
    // Rounds to the nearest: 1,600,000 bytes give "2", 1,400,000 give "1".
    return QString::number(std::llround(static_cast<double>(bytes) / kMegabyte));
}

// "group" for a group chat, else the peer's account id (the log cuts it).
QString recipientOf(const Conversation& conversation)
{
    return conversation.group() ? u"group"_s : conversation.contact().accountId().value_or(QString());
}

} // namespace

LargeItemSend::LargeItemSend(const MediaSendHooks& hooks, MediaAnnounce& announce)
    : m_hooks(hooks), m_announce(announce)
{
}

QString LargeItemSend::tooBigNotice(const QString& name, qint64 bytes, qint64 limit)
{
    // One arg() call with all three values fills the places in a single pass, so a "%2" inside a
    // file name stays as it is.
    return u"%1 is %2MB \u2014 the limit is %3MB."_s.arg(
        quoted(name), QString::number(static_cast<double>(bytes) / kMegabyte, 'f', 1), wholeMegabytes(limit));
}

QString LargeItemSend::relayRefusedNotice(const QString& name, std::optional<qint64> relayMax)
{
    const QString subject = name.isEmpty() ? u"This file"_s : quoted(name);
    if (!relayMax)
        return u"%1 is larger than the relay accepts now."_s.arg(subject);
    return u"%1 is larger than the relay accepts now (%2MB)."_s.arg(subject, wholeMegabytes(*relayMax));
}

QCoro::Task<std::optional<Message>> LargeItemSend::send(
    Conversation conversation, QString path, QString contentType, QString name, bool isVideo, LargeItemOptions options)
{
    const LifeToken::Watch alive = m_life.watch();
    const QFileInfo plain(path);
    // A missing path, a folder, an empty file or a blocked contact ends here without a message or
    // a notice.
    if (m_hooks.isBlocked(conversation.contact().accountId()) || !plain.isFile() || plain.size() == 0)
        co_return std::nullopt;
    const qint64 bytes = plain.size();
    // A file of exactly the limit passes.
    if (const qint64 limit = m_hooks.largeMediaMaxBytes(); bytes > limit) {
        logState(u"error", u"media_too_big", Json { { "bytes", bytes }, { "v", 2 } });
        m_hooks.setSendNotice(tooBigNotice(name, bytes, limit));
        co_return std::nullopt;
    }
    std::optional<Message> message = outgoing(bytes, contentType, name, isVideo, options);
    if (!message)
        co_return std::nullopt;
    // Taken now because the conversation is moved into the upload below.
    const QString contactId = conversation.contact().id();
    // A QCoro task starts at the call, so storing is already under way when the progress entry is
    // made; it is awaited afterwards.
    auto storing = m_hooks.placeAndStore(contactId, *message);
    // A new progress entry notifies the screens.
    m_hooks.progress(*message->wireId(), 0);
    co_await std::move(storing);
    if (alive.gone())
        co_return std::nullopt;
    auto sealing = seal(contactId, path, *message);
    if (!co_await std::move(sealing))
        co_return std::nullopt;
    // The result is not used: a message whose upload failed is still returned, sealed and stored.
    auto uploading = uploadInto(std::move(conversation), *message);
    co_await std::move(uploading);
    co_return message;
}

std::optional<Message> LargeItemSend::outgoing(
    qint64 size, const QString& contentType, const QString& name, bool isVideo, const LargeItemOptions& options)
{
    const QString wire = m_hooks.newWireId();
    const qint64 perms = m_hooks.consumeSendPerms();
    // For wire id "w1" a video becomes "local_w1.enc"; a file gets what _extOf() makes of its name
    // before ".enc".
    const QString sealedName = u"local_"_s + wire + (isVideo ? QString() : MediaFamily::_extOf(name)) + u".enc"_s;
    const std::optional<QString> target
        = VelkaniStorage::instance().sealedBlobPath(isVideo ? u"media" : u"files", sealedName);
    if (!target)
        return std::nullopt;
    Message message(m_hooks.nextMessageId(), true, options.caption, Clock::instance().nowMs());
    message.setStatus(MessageStatus::sending);
    message.setWireId(wire);
    message.setMediaKind(isVideo ? MediaKind::video : MediaKind::file);
    message.setContentType(contentType);
    message.setMediaName(name);
    message.setMediaSize(size);
    // The path is set before the sealed file exists; seal() writes to it.
    message.setMediaPath(*target);
    message.setPerms(perms);
    message.setForwardHops(options.fwdHops);
    if (options.reply) {
        message.setReplyToText(options.reply->text);
        message.setReplyToWire(options.reply->wire);
    }
    return message;
}

QCoro::Task<bool> LargeItemSend::seal(QString contactId, QString plainPath, Message& message)
{
    const LifeToken::Watch alive = m_life.watch();
    const QString target = *message.mediaPath();
    std::optional<MediaV2Key> key;
    try {
        auto sealing = MediaCryptoV2::sealFile(plainPath, target);
        key = co_await std::move(sealing);
    } catch (const std::exception& error) {
        if (!alive.gone())
            sealFailed(contactId, message, error);
        co_return false;
    }
    if (alive.gone())
        co_return false;
    const QString keyText = key->encode();
    message.setMediaKey(keyText);
    // Looked up only after the wait, as a pointer taken before it could be stale by then.
    if (Message* live = shown(contactId, message.id()))
        live->setMediaKey(keyText);
    // No blob id yet: uploadInto() stores it once the relay gave one.
    auto storing = m_hooks.messageStore().updateMediaPath(contactId, message.id(), target, std::nullopt, keyText);
    co_await std::move(storing);
    co_return !alive.gone();
}

// A plain function, since it is called from a catch block, where C++ allows no co_await.
void LargeItemSend::sealFailed(const QString& contactId, Message& message, const std::exception& error)
{
    m_hooks.transfers().clearProgress(*message.wireId());
    // A partly written sealed file is of no use to anyone.
    QFile::remove(*message.mediaPath());
    message.setMediaGone(true);
    if (Message* live = shown(contactId, message.id()))
        live->setMediaGone(true);
    // Not awaited: the task runs on by itself after its handle is dropped.
    auto marking = m_hooks.messageStore().setMediaGone(contactId, message.id(), true);
    Q_UNUSED(marking);
    logState(u"error", u"seal_fail", Json { { "v", 2 }, { "err", EventLog::ownErrText(error) } });
    m_hooks.notify();
}

// The message lives in this frame while uploadInto() works on it by reference, so the wait must be
// here and the task not just returned.
QCoro::Task<bool> LargeItemSend::upload(Conversation conversation, Message message)
{
    auto uploading = uploadInto(std::move(conversation), message);
    co_return co_await std::move(uploading);
}

QCoro::Task<bool> LargeItemSend::uploadInto(Conversation conversation, Message& message)
{
    const LifeToken::Watch alive = m_life.watch();
    const std::optional<MediaV2Key> key = MediaV2Key::decode(message.mediaKey().value_or(QString()));
    // An item that is not sealed yet, or whose key does not decode, is left as it is.
    if (!message.wireId() || !key || !message.mediaPath())
        co_return false;
    const QString wire = *message.wireId();
    const QString contactId = conversation.contact().id();
    if (!conversation.contact().accountId() && !conversation.group()) {
        // Nothing to upload in a chat that stays on this device.
        m_hooks.transfers().clearProgress(wire);
        m_hooks.setOwnStatus(contactId, message.id(), MessageStatus::sent);
        co_return false;
    }
    if (!m_hooks.channelUp())
        co_return false;
    auto reading = m_hooks.settings->readToken();
    const std::optional<QString> token = co_await std::move(reading);
    // Begun only with a token in hand, as beginUpload() is tested last; success and both handlers
    // end it at the bottom.
    if (alive.gone() || !token || !m_hooks.transfers().beginUpload(wire))
        co_return false;
    const QString to = recipientOf(conversation);
    bool done = false;
    try {
        // The callback can come after the sender is gone, so it carries the watch and tests it
        // before touching a member.
        auto uploading = uploadSealedFile(
            m_hooks.relayBaseUrl(), *token, message, *message.mediaPath(), [this, alive, wire](double fraction) {
                if (!alive.gone())
                    m_hooks.progress(wire, fraction);
            });
        const QString blobId = co_await std::move(uploading);
        if (alive.gone())
            co_return false;
        m_hooks.transfers().clearProgress(wire);
        message.setBlobId(blobId);
        if (Message* live = shown(contactId, message.id()))
            live->setBlobId(blobId);
        // The blob id is stored before the announcement, so it is kept even if announcing throws.
        auto storing = m_hooks.messageStore().updateMediaPath(contactId, message.id(), message.mediaPath(), blobId);
        co_await std::move(storing);
        if (alive.gone())
            co_return false;

        Json media = Json::object();
        media["kind"] = MediaAnnounce::kindName(message.mediaKind());
        if (!message.text().isEmpty())
            media["text"] = message.text();
        media["blobId"] = blobId;
        // The key's fields go in beside the others at the same level, not as an object of their
        // own.
        const Json keyFields = key->wire();
        for (const auto& [field, value] : keyFields.items())
            media[field] = value;
        media["contentType"] = message.contentType().value_or(u"application/octet-stream"_s);
        media["name"] = message.mediaName().value_or(u"file"_s);
        auto announcing = m_announce.announce(conversation, message, std::move(media), u"msg"_s);
        co_await std::move(announcing);
        if (alive.gone())
            co_return false;
        logState(u"media", u"upload_ok",
            Json { { "to", to }, { "bytes", key->size() }, { "kind", MediaAnnounce::kindName(message.mediaKind()) },
                { "v", 2 } });
        // Reached only after the announcement: an upload whose announcing throws counts as failed.
        done = true;
    } catch (const RelayTooLarge& refused) {
        // Stands ahead of the general handler, because handlers are tried in order and this
        // refusal needs its own notice.
        if (alive.gone())
            co_return false;
        m_hooks.transfers().clearProgress(wire);
        logState(u"error", u"upload_fail", Json { { "v", 2 }, { "err", "too_large" } });
        m_hooks.setSendNotice(relayRefusedNotice(message.mediaName().value_or(QString()), refused.maxBytes));
    } catch (const std::exception& error) {
        if (alive.gone())
            co_return false;
        m_hooks.transfers().clearProgress(wire);
        logState(u"error", u"upload_fail", Json { { "to", to }, { "v", 2 }, { "err", EventLog::ownErrText(error) } });
        m_hooks.notify();
    }
    m_hooks.transfers().endUpload(wire);
    co_return done;
}

// Callers use the pointer at once and do not keep it over a wait.
Message* LargeItemSend::shown(const QString& contactId, const QString& messageId) const
{
    return m_hooks.loadedMessage(contactId, messageId);
}

} // namespace velkani
