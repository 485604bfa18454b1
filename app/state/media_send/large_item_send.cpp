#include "app/state/media_send/large_item_send.h"

#include "app/crypto/media/media_seal.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_exception.h"
#include "app/state/app_state.h"
#include "app/state/media_send/media_announce.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/sealed_upload.h"
#include "app/state/send/send_families.h"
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
    return QString::number(std::llround(static_cast<double>(bytes) / kMegabyte));
}

// "group" for a group chat, else the peer's account id (the log cuts it).
QString recipientOf(const Conversation& conversation)
{
    return conversation.group() ? u"group"_s : conversation.contact().accountId().value_or(QString());
}

} // namespace

LargeItemSend::LargeItemSend(AppState& state) : m_state(&state)
{
}

QString LargeItemSend::tooBigNotice(const QString& name, qint64 bytes, qint64 limit)
{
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
    AppState& s = *m_state;
    const QPointer<AppState> alive = m_state;
    const QFileInfo plain(path);
    if (s.isBlocked(conversation.contact().accountId()) || !plain.isFile() || plain.size() == 0)
        co_return std::nullopt;
    const qint64 bytes = plain.size();
    if (const qint64 limit = s.largeMediaMaxBytes(); bytes > limit) {
        s._log(u"error"_s, u"media_too_big"_s, Json { { "bytes", bytes }, { "v", 2 } });
        s.setSendNotice(tooBigNotice(name, bytes, limit));
        co_return std::nullopt;
    }
    std::optional<Message> message = outgoing(bytes, contentType, name, isVideo, options);
    if (!message)
        co_return std::nullopt;
    const QString contactId = conversation.contact().id();
    auto storing = s.sendFamilies().text.placeAndStore(contactId, *message);
    // A new progress entry notifies the screens.
    s._progress(*message->wireId(), 0);
    co_await std::move(storing);
    if (!alive)
        co_return std::nullopt;
    auto sealing = seal(contactId, path, *message);
    if (!co_await std::move(sealing))
        co_return std::nullopt;
    auto uploading = uploadInto(std::move(conversation), *message);
    co_await std::move(uploading);
    co_return message;
}

std::optional<Message> LargeItemSend::outgoing(
    qint64 size, const QString& contentType, const QString& name, bool isVideo, const LargeItemOptions& options)
{
    AppState& s = *m_state;
    const QString wire = s._newWireId();
    const qint64 perms = s._consumeSendPerms();
    const QString sealedName = u"local_"_s + wire + (isVideo ? QString() : AppState::_extOf(name)) + u".enc"_s;
    const std::optional<QString> target
        = VelkaniStorage::instance().sealedBlobPath(isVideo ? u"media" : u"files", sealedName);
    if (!target)
        return std::nullopt;
    Message message(s.ids().nextLocalId(u"m"), true, options.caption, Clock::instance().nowMs());
    message.setStatus(MessageStatus::sending);
    message.setWireId(wire);
    message.setMediaKind(isVideo ? MediaKind::video : MediaKind::file);
    message.setContentType(contentType);
    message.setMediaName(name);
    message.setMediaSize(size);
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
    const QPointer<AppState> alive = m_state;
    const QString target = *message.mediaPath();
    std::optional<MediaV2Key> key;
    try {
        auto sealing = MediaCryptoV2::sealFile(plainPath, target);
        key = co_await std::move(sealing);
    } catch (const std::exception& error) {
        if (alive)
            sealFailed(contactId, message, error);
        co_return false;
    }
    if (!alive)
        co_return false;
    const QString keyText = key->encode();
    message.setMediaKey(keyText);
    if (Message* live = shown(contactId, message.id()))
        live->setMediaKey(keyText);
    auto storing = m_state->messageStore().updateMediaPath(contactId, message.id(), target, std::nullopt, keyText);
    co_await std::move(storing);
    co_return static_cast<bool>(alive);
}

void LargeItemSend::sealFailed(const QString& contactId, Message& message, const std::exception& error)
{
    AppState& s = *m_state;
    s.transfers().clearProgress(*message.wireId());
    // A partly written sealed file is of no use to anyone.
    QFile::remove(*message.mediaPath());
    message.setMediaGone(true);
    if (Message* live = shown(contactId, message.id()))
        live->setMediaGone(true);
    auto marking = s.messageStore().setMediaGone(contactId, message.id(), true);
    Q_UNUSED(marking);
    s._log(u"error"_s, u"seal_fail"_s, Json { { "v", 2 }, { "err", EventLog::ownErrText(error) } });
    s.notifyListeners();
}

QCoro::Task<bool> LargeItemSend::upload(Conversation conversation, Message message)
{
    auto uploading = uploadInto(std::move(conversation), message);
    co_return co_await std::move(uploading);
}

QCoro::Task<bool> LargeItemSend::uploadInto(Conversation conversation, Message& message)
{
    AppState& s = *m_state;
    const QPointer<AppState> alive = m_state;
    const std::optional<MediaV2Key> key = MediaV2Key::decode(message.mediaKey().value_or(QString()));
    if (!message.wireId() || !key || !message.mediaPath())
        co_return false;
    const QString wire = *message.wireId();
    const QString contactId = conversation.contact().id();
    if (!conversation.contact().accountId() && !conversation.group()) {
        // Nothing to upload in a chat that stays on this device.
        s.transfers().clearProgress(wire);
        s._setOwnStatus(contactId, message.id(), MessageStatus::sent);
        co_return false;
    }
    if (!s.relay().channel())
        co_return false;
    auto reading = s.m_store->readToken();
    const std::optional<QString> token = co_await std::move(reading);
    if (!alive || !token || !s.transfers().beginUpload(wire))
        co_return false;
    const QString to = recipientOf(conversation);
    bool done = false;
    try {
        auto uploading
            = uploadSealedFile(s.relayBaseUrl(), *token, message, *message.mediaPath(), [alive, wire](double fraction) {
                  if (alive)
                      alive->_progress(wire, fraction);
              });
        const QString blobId = co_await std::move(uploading);
        if (!alive)
            co_return false;
        s.transfers().clearProgress(wire);
        message.setBlobId(blobId);
        if (Message* live = shown(contactId, message.id()))
            live->setBlobId(blobId);
        auto storing = s.messageStore().updateMediaPath(contactId, message.id(), message.mediaPath(), blobId);
        co_await std::move(storing);
        if (!alive)
            co_return false;

        Json media = Json::object();
        media["kind"] = MediaAnnounce::kindName(message.mediaKind());
        if (!message.text().isEmpty())
            media["text"] = message.text();
        media["blobId"] = blobId;
        const Json keyFields = key->wire();
        for (const auto& [field, value] : keyFields.items())
            media[field] = value;
        media["contentType"] = message.contentType().value_or(u"application/octet-stream"_s);
        media["name"] = message.mediaName().value_or(u"file"_s);
        auto announcing = s._announceMedia(conversation, message, std::move(media), u"msg"_s);
        co_await std::move(announcing);
        if (!alive)
            co_return false;
        s._log(u"media"_s, u"upload_ok"_s,
            Json { { "to", to }, { "bytes", key->size() }, { "kind", MediaAnnounce::kindName(message.mediaKind()) },
                { "v", 2 } });
        done = true;
    } catch (const RelayTooLarge& refused) {
        if (!alive)
            co_return false;
        s.transfers().clearProgress(wire);
        s._log(u"error"_s, u"upload_fail"_s, Json { { "v", 2 }, { "err", "too_large" } });
        s.setSendNotice(relayRefusedNotice(message.mediaName().value_or(QString()), refused.maxBytes));
    } catch (const std::exception& error) {
        if (!alive)
            co_return false;
        s.transfers().clearProgress(wire);
        s._log(u"error"_s, u"upload_fail"_s, Json { { "to", to }, { "v", 2 }, { "err", EventLog::ownErrText(error) } });
        s.notifyListeners();
    }
    s.transfers().endUpload(wire);
    co_return done;
}

Message* LargeItemSend::shown(const QString& contactId, const QString& messageId) const
{
    return m_state->loadedMessage(contactId, messageId);
}

} // namespace velkani
