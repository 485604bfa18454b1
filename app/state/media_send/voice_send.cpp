/*
 * Turns a recording on disk into a sealed, stored message and then tries to deliver it. The work
 * has two halves: sealing and storing yields the message, its sealed bytes and its lifetime, and
 * uploading and announcing consumes them. A stop in the second half leaves the stored message as
 * it is, so the sealed copy must be written before the recording is deleted. Each coroutine
 * watches the sender's life token and checks it after suspending, before it touches members again.
 */
#include "app/state/media_send/voice_send.h"

#include "app/crypto/media/media_seal.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_api.h"
#include "app/state/common/state_log.h"
#include "app/state/media_send/media_announce.h"
#include "app/state/media_send/media_send_hooks.h"
#include "app/state/media_send/media_transfers.h"
#include "app/state/wire/message_payload.h"

#include <QFile>

#include <utility>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// The message in the loaded chat is a separate object from the one being uploaded, so it needs the
// blob id as well. The lookup gives null when there is none to update.
void showBlobId(const MediaSendHooks& hooks, const QString& contactId, const QString& messageId, const QString& blobId)
{
    if (Message* shown = hooks.loadedMessage(contactId, messageId))
        shown->setBlobId(blobId);
}

} // namespace

QCoro::Task<> VoiceSend::send(Conversation conversation, QString path, VoiceSendOptions options)
{
    const LifeToken::Watch alive = m_life.watch();
    // The conversation is copied here because its contact and group are still needed after the
    // await.
    auto storing = sealAndStore(conversation, std::move(path), std::move(options));
    std::optional<Stored> stored = co_await std::move(storing);
    if (alive.gone() || !stored)
        co_return;
    const QString contactId = conversation.contact().id();
    // A contact with no account id, outside a group, has nobody to upload for, so the note counts
    // as sent once it is stored.
    if (!conversation.contact().accountId() && !conversation.group()) {
        m_hooks.setOwnStatus(contactId, stored->message.id(), MessageStatus::sent);
        co_return;
    }
    auto uploading = uploadAndAnnounce(std::move(conversation), std::move(*stored));
    co_await std::move(uploading);
}

QCoro::Task<std::optional<VoiceSend::Stored>> VoiceSend::sealAndStore(
    Conversation conversation, QString path, VoiceSendOptions options)
{
    const LifeToken::Watch alive = m_life.watch();
    // Tested before the file is opened, so a note to a blocked peer leaves the recording
    // untouched.
    if (m_hooks.isBlocked(conversation.contact().accountId()))
        co_return std::nullopt;
    QFile recording(path);
    if (!recording.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    const QByteArray plain = recording.readAll();
    recording.close();
    if (!m_hooks.guardMediaSize(plain.size(), kGuardSubject))
        co_return std::nullopt;

    // The lifetime is the chat's timer; a voice note has none of its own.
    OutgoingMessage made = m_hooks.outgoing(conversation.contact().id(), options.fwdHops, options.reply);
    Message message = std::move(made.message);
    const qint64 ttl = made.ttl;
    auto sealing = MediaCrypto::seal(plain);
    SealedMedia sealed = co_await std::move(sealing);
    // The recording has not been removed yet at this point, so stopping here loses nothing.
    if (alive.gone())
        co_return std::nullopt;
    std::optional<QString> sealedPath;
    try {
        // The file name is built from the wire id, which must already be set: wire id abc gives
        // local_abc.m4a.enc. A failed write leaves the path empty for the check below.
        sealedPath = VelkaniStorage::instance().writeSealedBlob(
            u"media", u"local_"_s + *message.wireId() + u".m4a.enc"_s, sealed.blob);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"voice_write_fail", error);
    }
    // Without its sealed copy the note could never be sent again: the recording stays instead.
    if (!sealedPath) {
        logState(u"error", u"voice_not_kept");
        co_return std::nullopt;
    }
    QFile::remove(path);

    message.setMediaKind(MediaKind::voice);
    message.setContentType(options.contentType);
    message.setMediaName(kName);
    // The size of the recording before sealing, which is also the size the announcement carries.
    message.setMediaSize(plain.size());
    message.setMediaPath(sealedPath);
    message.setMediaKey(sealed.keyB64);
    // The message is copied because it is returned below for the upload. Listeners are notified
    // before the store's task is awaited, so they do not wait for it to finish.
    auto placing = m_hooks.placeAndStore(conversation.contact().id(), message);
    m_hooks.notify();
    co_await std::move(placing);
    if (alive.gone())
        co_return std::nullopt;
    co_return Stored { std::move(message), std::move(sealed.blob), ttl };
}

QCoro::Task<> VoiceSend::uploadAndAnnounce(Conversation conversation, Stored stored)
{
    const LifeToken::Watch alive = m_life.watch();
    // Without a channel or a token the upload is not begun, and the message keeps its status.
    if (!m_hooks.channelUp())
        co_return;
    // A shared pointer of its own keeps the store alive while the token is read, even if the
    // sender goes away meanwhile.
    const std::shared_ptr<SecureStore> store = m_hooks.settings;
    const std::optional<QString> token = co_await store->readToken();
    if (alive.gone() || !token || token->isEmpty())
        co_return;
    Message& message = stored.message;
    const QString wire = *message.wireId();
    // Claims the wire id so that two uploads of the same note do not run at once. The claim is
    // released at the end, and the returns above happen before it is taken.
    if (!m_hooks.transfers().beginUpload(wire)) {
        logState(u"media", u"upload_inflight_skip", Json { { "wire", wire } });
        co_return;
    }
    const QString contactId = conversation.contact().id();
    const QString to = conversation.group() ? u"group"_s : conversation.contact().accountId().value_or(QString());
    try {
        const RelayApi api(m_hooks.relayBaseUrl());
        auto uploading = api.uploadBlob(*token, message.contentType().value_or(QString()), stored.sealed);
        const QString blobId = co_await std::move(uploading);
        if (alive.gone())
            co_return;
        // Set on the local copy first, because the media map below reads the blob id from it.
        message.setBlobId(blobId);
        showBlobId(m_hooks, contactId, message.id(), blobId);
        // The blob id is recorded in the store before the announcement goes out.
        auto recording = m_hooks.messageStore().updateMediaPath(contactId, message.id(), message.mediaPath(), blobId);
        co_await std::move(recording);
        if (alive.gone())
            co_return;
        auto announcing = m_announce.announce(conversation, message, mediaMap(message, stored.ttl), u"msg"_s);
        co_await std::move(announcing);
        if (alive.gone())
            co_return;
        logState(u"media", u"upload_ok", Json { { "to", to }, { "bytes", message.mediaSize().value_or(0) } });
    } catch (const std::exception&) {
        // Dropped without a log: the outbox uploads and announces it again.
    }
    // Reached after success and after a caught failure alike, so a failed note can be claimed
    // again. Once the sender is gone the hooks are no longer touched.
    if (!alive.gone())
        m_hooks.transfers().endUpload(wire);
}

// Needs the blob id to be set already; an absent value would go out as an empty string or a zero
// size.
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
