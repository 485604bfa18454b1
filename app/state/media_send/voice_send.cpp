#include "app/state/media_send/voice_send.h"

#include "app/crypto/media/media_seal.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_api.h"
#include "app/state/app_state.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/send_families.h"
#include "app/state/wire/message_payload.h"

#include <QFile>

#include <utility>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

void showBlobId(AppState& state, const QString& contactId, const QString& messageId, const QString& blobId)
{
    if (Message* shown = state.loadedMessage(contactId, messageId))
        shown->setBlobId(blobId);
}

} // namespace

QCoro::Task<> VoiceSend::send(Conversation conversation, QString path, VoiceSendOptions options)
{
    const QPointer<AppState> alive = m_state;
    auto storing = sealAndStore(conversation, std::move(path), std::move(options));
    std::optional<Stored> stored = co_await std::move(storing);
    if (!alive || !stored)
        co_return;
    AppState& s = *m_state;
    const QString contactId = conversation.contact().id();
    if (!conversation.contact().accountId() && !conversation.group()) {
        s._setOwnStatus(contactId, stored->message.id(), MessageStatus::sent);
        co_return;
    }
    auto uploading = uploadAndAnnounce(std::move(conversation), std::move(*stored));
    co_await std::move(uploading);
}

QCoro::Task<std::optional<VoiceSend::Stored>> VoiceSend::sealAndStore(
    Conversation conversation, QString path, VoiceSendOptions options)
{
    const QPointer<AppState> alive = m_state;
    AppState& s = *m_state;
    if (s.isBlocked(conversation.contact().accountId()))
        co_return std::nullopt;
    QFile recording(path);
    if (!recording.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    const QByteArray plain = recording.readAll();
    recording.close();
    if (!s._guardMediaSize(plain.size(), kGuardSubject))
        co_return std::nullopt;

    // The lifetime is the chat's timer; a voice note has none of its own.
    const SendOptions shape { .fwdHops = options.fwdHops,
        .msgTtlSec = -1,
        .replyToText = options.reply ? options.reply->text : std::nullopt,
        .replyToWire = options.reply ? options.reply->wire : std::nullopt };
    qint64 ttl = 0;
    Message message = s.sendFamilies().text.outgoing(conversation.contact().id(), QString(), shape, ttl);
    auto sealing = MediaCrypto::seal(plain);
    SealedMedia sealed = co_await std::move(sealing);
    if (!alive)
        co_return std::nullopt;
    std::optional<QString> sealedPath;
    try {
        sealedPath = VelkaniStorage::instance().writeSealedBlob(
            u"media", u"local_"_s + *message.wireId() + u".m4a.enc"_s, sealed.blob);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"voice_write_fail", error);
    }
    // Without its sealed copy the note could never be sent again: the recording stays instead.
    if (!sealedPath) {
        s._log(u"error"_s, u"voice_not_kept"_s);
        co_return std::nullopt;
    }
    QFile::remove(path);

    message.setMediaKind(MediaKind::voice);
    message.setContentType(options.contentType);
    message.setMediaName(kName);
    message.setMediaSize(plain.size());
    message.setMediaPath(sealedPath);
    message.setMediaKey(sealed.keyB64);
    auto placing = s.sendFamilies().text.placeAndStore(conversation.contact().id(), message);
    s.notifyListeners();
    co_await std::move(placing);
    if (!alive)
        co_return std::nullopt;
    co_return Stored { std::move(message), std::move(sealed.blob), ttl };
}

QCoro::Task<> VoiceSend::uploadAndAnnounce(Conversation conversation, Stored stored)
{
    const QPointer<AppState> alive = m_state;
    AppState& s = *m_state;
    if (!s.relay().channel())
        co_return;
    const std::shared_ptr<SecureStore> store = s.m_store;
    const std::optional<QString> token = co_await store->readToken();
    if (!alive || !token || token->isEmpty())
        co_return;
    Message& message = stored.message;
    const QString wire = *message.wireId();
    if (!s.transfers().beginUpload(wire)) {
        s._log(u"media"_s, u"upload_inflight_skip"_s, Json { { "wire", wire } });
        co_return;
    }
    const QString contactId = conversation.contact().id();
    const QString to = conversation.group() ? u"group"_s : conversation.contact().accountId().value_or(QString());
    try {
        const RelayApi api(s.relayBaseUrl());
        auto uploading = api.uploadBlob(*token, message.contentType().value_or(QString()), stored.sealed);
        const QString blobId = co_await std::move(uploading);
        if (!alive)
            co_return;
        message.setBlobId(blobId);
        showBlobId(s, contactId, message.id(), blobId);
        auto recording = s.messageStore().updateMediaPath(contactId, message.id(), message.mediaPath(), blobId);
        co_await std::move(recording);
        if (!alive)
            co_return;
        auto announcing = s._announceMedia(conversation, message, mediaMap(message, stored.ttl));
        co_await std::move(announcing);
        if (!alive)
            co_return;
        s._log(u"media"_s, u"upload_ok"_s, Json { { "to", to }, { "bytes", message.mediaSize().value_or(0) } });
    } catch (const std::exception&) {
        // Dropped without a log: the outbox uploads and announces it again.
    }
    if (alive)
        s.transfers().endUpload(wire);
}

Json VoiceSend::mediaMap(const Message& message, qint64 ttl)
{
    MessagePayload media;
    media.set("kind", "voice").setTtl(ttl);
    media.set("blobId", message.blobId().value_or(QString()))
        .set("key", message.mediaKey().value_or(QString()))
        .set("contentType", message.contentType().value_or(QString()))
        .set("name", kName)
        .set("size", message.mediaSize().value_or(0));
    return media.json();
}

} // namespace velkani
