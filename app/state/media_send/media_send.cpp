/*
 * Turns a photo, sticker, video or file into a sealed, stored message and passes it on for upload.
 * The prepare methods check the block and the size limit, then sealAndStore encrypts the bytes,
 * writes the sealed copy and places the message. The send methods prepare and upload in one go,
 * while a batch calls the prepare methods alone and uploads the results itself. An empty result
 * means there is nothing to upload. A video's poster is handed to the announcer under the wire id
 * before the prepared video is returned.
 */
#include "app/state/media_send/media_send.h"
#include "app/state/media/media_family.h"

#include "app/crypto/media/media_seal.h"
#include "app/data/data_errors.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/state/media_send/media_announce.h"
#include "app/state/media_send/media_send_hooks.h"
#include "app/state/media_send/video_posters.h"
#include "app/state/wire/message_payload.h"
#include "app/state/wire/send_wire.h"
#include "app/util/clock.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<bool> MediaSend::sendImage(
    Conversation conversation, QByteArray bytes, QString contentType, QString name, MediaSendOptions options)
{
    const LifeToken::Watch alive = m_life.watch();
    MediaPrepareOptions prepare = prepareOptions(options);
    // Photos and stickers share this road; prepareOptions does not carry the kind over, so it is
    // set here.
    prepare.kind = options.kind;
    auto preparing = prepareImage(conversation, std::move(bytes), std::move(contentType), std::move(name), prepare);
    std::optional<PreparedMedia> prepared = co_await std::move(preparing);
    if (alive.gone())
        co_return false;
    // Noted before prepared is moved away. The answer tells whether the item was stored, not
    // whether the upload worked.
    const bool stored = prepared.has_value();
    auto uploading = uploadIfPrepared(std::move(conversation), std::move(prepared));
    co_await std::move(uploading);
    co_return stored;
}

QCoro::Task<> MediaSend::uploadIfPrepared(Conversation conversation, std::optional<PreparedMedia> prepared)
{
    if (!prepared)
        co_return;
    // The empty wake callback makes the announcer fall back to "msg".
    auto uploading = m_announce.uploadPrepared(
        std::move(conversation), std::move(prepared->m), std::move(prepared->blob), prepared->ttl, {});
    co_await std::move(uploading);
}

QCoro::Task<> MediaSend::sendVideo(
    Conversation conversation, QString path, QString contentType, MediaSendOptions options)
{
    const LifeToken::Watch alive = m_life.watch();
    auto preparing = prepareVideo(conversation, std::move(path), std::move(contentType), prepareOptions(options));
    std::optional<PreparedMedia> prepared = co_await std::move(preparing);
    if (alive.gone())
        co_return;
    auto uploading = uploadIfPrepared(std::move(conversation), std::move(prepared));
    co_await std::move(uploading);
}

QCoro::Task<bool> MediaSend::sendFile(
    Conversation conversation, QByteArray bytes, QString contentType, QString name, MediaSendOptions options)
{
    const LifeToken::Watch alive = m_life.watch();
    // The block is tested first, so a blocked contact ends the send before the size guard is
    // asked.
    if (m_hooks.isBlocked(conversation.contact().accountId())
        || !m_hooks.guardMediaSize(bytes.size(), u"\"%1\""_s.arg(name)))
        co_return false;
    // A ttl of 0 is taken as given by lifetime(), so files do not pick up the conversation's timer
    // as a negative value would.
    const MediaPrepareOptions prepare {
        .caption = options.caption, .fwdHops = options.fwdHops, .ttl = 0, .reply = options.reply
    };
    const Item item { MediaKind::file, contentType, name, u"files"_s, MediaFamily::_extOf(name) + u".enc"_s };
    auto sealing = sealAndStore(conversation, std::move(bytes), item, prepare);
    std::optional<PreparedMedia> prepared = co_await std::move(sealing);
    if (alive.gone() || !prepared)
        co_return false;
    MediaAnnounce::Plan plan;
    // Files have a media map of their own, without view-once, ttl or poster members. It captures
    // nothing, so it can run at any time after this call.
    plan.media = [](const Message& m, qint64) {
        MessagePayload media;
        media.set("kind", u"file"_s);
        if (!m.text().isEmpty())
            media.set("text", m.text());
        media.set("blobId", m.blobId().value_or(QString()))
            .set("key", m.mediaKey().value_or(QString()))
            .set("contentType", m.contentType().value_or(QString()))
            .set("name", m.mediaName().value_or(QString()))
            .set("size", m.mediaSize().value_or(0));
        return media.json();
    };
    plan.logExtra = Json { { "kind", "file" } };
    auto uploading
        = m_announce.upload(std::move(conversation), std::move(prepared->m), std::move(prepared->blob), plan);
    co_await std::move(uploading);
    // True even if the upload failed, because the message is already stored at this point.
    co_return true;
}

QCoro::Task<std::optional<PreparedMedia>> MediaSend::prepareImage(
    Conversation conversation, QByteArray bytes, QString contentType, QString name, MediaPrepareOptions options)
{
    if (m_hooks.isBlocked(conversation.contact().accountId()) || !m_hooks.guardMediaSize(bytes.size(), u"This photo"_s))
        co_return std::nullopt;
    // An empty name is stored as none, and the announcer then fills in its default name for the
    // kind.
    const Item item { options.kind, std::move(contentType),
        name.isEmpty() ? std::nullopt : std::optional<QString>(std::move(name)), u"media"_s, u".enc"_s };
    auto sealing = sealAndStore(std::move(conversation), std::move(bytes), item, std::move(options));
    co_return co_await std::move(sealing);
}

QCoro::Task<std::optional<PreparedMedia>> MediaSend::prepareVideo(
    Conversation conversation, QString path, QString contentType, MediaPrepareOptions options)
{
    const LifeToken::Watch alive = m_life.watch();
    if (m_hooks.isBlocked(conversation.contact().accountId()))
        co_return std::nullopt;
    QFile file(path);
    if (!file.exists())
        co_return std::nullopt;
    // The guard reads the size first so a refused video is never held in memory.
    if (!m_hooks.guardMediaSize(QFileInfo(path).size(), u"This video"_s) || !file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    QByteArray bytes = file.readAll();
    file.close();
    // Read now because options is moved into sealAndStore below.
    const bool viewOnce = options.viewOnce;
    const Item item { MediaKind::video, std::move(contentType), u"video.mp4"_s, u"media"_s, u".mp4.enc"_s };
    auto sealing = sealAndStore(std::move(conversation), std::move(bytes), item, std::move(options));
    std::optional<PreparedMedia> prepared = co_await std::move(sealing);
    if (alive.gone() || !prepared)
        co_return std::nullopt;
    // Must finish before the source file is removed, since the frame comes from it. Awaiting it
    // also has the poster ready before the caller starts the upload.
    if (!viewOnce && prepared->m.mediaPath()) {
        auto posting = makePoster(path, prepared->m);
        co_await std::move(posting);
        if (alive.gone())
            co_return std::nullopt;
    }
    // The source file is used up on success. The earlier exits, such as a refused size or a failed
    // sealed write, leave it on disk.
    QFile::remove(path);
    co_return prepared;
}

QCoro::Task<std::optional<PreparedMedia>> MediaSend::sealAndStore(
    Conversation conversation, QByteArray bytes, Item item, MediaPrepareOptions options)
{
    const LifeToken::Watch alive = m_life.watch();
    const QString contactId = conversation.contact().id();
    const qint64 ttl = lifetime(contactId, options.ttl);
    // Wire id, permissions, then the local id: the order every sender keeps.
    const QString wire = m_hooks.newWireId();
    qint64 perms = 0;
    // A sticker neither carries permissions nor uses up the armed ones. A batch passes its own
    // value, so its items do not each consume them.
    if (item.kind != MediaKind::sticker)
        perms = options.perms ? *options.perms : m_hooks.consumeSendPerms();
    // Taken before the bytes are moved into sealing, so the message records the plain length and
    // not the sealed one.
    const qint64 plainBytes = bytes.size();
    auto sealing = MediaCrypto::seal(std::move(bytes));
    SealedMedia sealed = co_await std::move(sealing);
    if (alive.gone())
        co_return std::nullopt;
    std::optional<QString> path;
    try {
        // The wire id makes the name: for an id "abc" a video is written to the folder "media" as
        // "local_abc.mp4.enc".
        path = VelkaniStorage::instance().writeSealedBlob(item.folder, u"local_"_s + wire + item.suffix, sealed.blob);
    } catch (const DataError& error) {
        // Nothing is stored: without its sealed copy the item could never be sent again.
        EventLog::instance().logError(u"media_write_fail", error);
        co_return std::nullopt;
    }

    // Built only after the sealed write succeeded, so a stored message has its path and key from
    // the start.
    Message message(m_hooks.nextMessageId(), true, options.caption, Clock::instance().nowMs());
    message.setStatus(MessageStatus::sending);
    message.setWireId(wire);
    message.setViewOnce(options.viewOnce);
    message.setMediaKind(item.kind);
    message.setExpiresAt(send_wire::expiryFrom(ttl));
    message.setContentType(item.contentType);
    message.setMediaName(item.name);
    message.setMediaSize(plainBytes);
    message.setMediaPath(path);
    message.setMediaKey(sealed.keyB64);
    message.setPerms(perms);
    message.setForwardHops(options.fwdHops);
    if (options.album) {
        message.setAlbumId(options.album->id);
        message.setAlbumIdx(options.album->index);
        message.setAlbumN(options.album->count);
    }
    if (options.reply) {
        message.setReplyToText(options.reply->text);
        message.setReplyToWire(options.reply->wire);
    }
    // The storing is begun, listeners are notified, and only then is it awaited, so the
    // notification does not wait for the storing to complete.
    auto storing = m_hooks.placeAndStore(contactId, message);
    m_hooks.notify();
    co_await std::move(storing);
    // The message may already be stored here, but with the sender gone nothing is returned for
    // upload.
    if (alive.gone())
        co_return std::nullopt;
    // Passes on the resolved ttl, so the announced lifetime matches the one the expiry was
    // computed from.
    co_return PreparedMedia { std::move(sealed.blob), std::move(message), ttl };
}

QCoro::Task<> MediaSend::makePoster(QString sourcePath, Message message)
{
    const LifeToken::Watch alive = m_life.watch();
    // Needs a media path, which prepareVideo checks before calling.
    auto writing = m_hooks.writePosterBytes(sourcePath, *message.mediaPath(), message.mediaKey().value_or(QString()));
    const std::optional<QByteArray> frame = co_await std::move(writing);
    // Without a frame the method just ends; the video is still sent, only without a poster.
    if (alive.gone() || !frame)
        co_return;
    // The bubble can show the local poster now.
    m_hooks.notify();
    // A second, separate encoding: the local poster is already written, this one travels inside
    // the announcement.
    auto encoding = VideoPosters::wirePosterFrom(*frame);
    const std::optional<QString> poster = co_await std::move(encoding);
    if (!alive.gone() && poster)
        m_announce.keepPoster(message.wireId().value_or(QString()), *poster);
}

MediaPrepareOptions MediaSend::prepareOptions(const MediaSendOptions& options)
{
    // Permissions and album stay unset, so a single send consumes the armed permissions and
    // belongs to no album.
    return MediaPrepareOptions { .caption = options.caption,
        .fwdHops = options.fwdHops,
        .ttl = options.msgTtlSec,
        .reply = options.reply,
        .viewOnce = options.viewOnce };
}

qint64 MediaSend::lifetime(const QString& contactId, qint64 ttl) const
{
    // Given 60 it answers 60 and given 0 it answers 0; only a negative value such as -1 asks for
    // the conversation's timer.
    return ttl >= 0 ? ttl : m_hooks.disappearFor(contactId);
}

} // namespace velkani
