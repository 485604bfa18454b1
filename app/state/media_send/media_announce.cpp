/*
 * Uploads the sealed bytes of a stored message to the relay, then sends the recipients a payload
 * that points to the blob. Control runs from upload through sendBlob, which puts the blob id on
 * the message, to the plan's media callback and on to announce, which picks the peer or the group
 * path. The callback has to run after sendBlob because it reads that id. Posters wait in a map
 * under the wire id until the callback picks them up. Coroutines that use members after a
 * suspension check a LifeToken watch first, since the announcer may be gone by then.
 */
#include "app/state/media_send/media_announce.h"

#include "app/data/data_errors.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/models/media_album.h"
#include "app/net/relay/relay_api.h"
#include "app/state/common/state_log.h"
#include "app/state/media_send/media_send_hooks.h"
#include "app/state/media_send/media_transfers.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/wire/message_payload.h"
#include "app/state/wire/send_wire.h"

#include <QFile>

#include <stdexcept>
#include <utility>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// A chat whose messages never leave the device: the own notes and Focus collections.
bool localOnly(const Conversation& conversation)
{
    // Both must be missing: a group chat without a contact account still goes out, through the
    // group path.
    return !conversation.contact().accountId() && !conversation.group();
}

// The members of `members` added to `payload` in their order.
MessagePayload& withMembers(MessagePayload& payload, const Json& members)
{
    // Merges in place and hands the same payload back, so a call can be chained with further
    // setters.
    send_wire::merge(payload, members);
    return payload;
}

} // namespace

QString MediaAnnounce::kindName(MediaKind kind)
{
    // A text such as "MediaKind.image" is cut after its first dot. Without a dot indexOf gives -1,
    // so mid(0) keeps the whole text.
    const QString text = toString(kind);
    return text.mid(text.indexOf(u'.') + 1);
}

std::optional<QString> MediaAnnounce::posterOf(const QString& wireId) const
{
    const auto it = m_posters.find(wireId);
    return it == m_posters.end() ? std::nullopt : std::optional<QString>(it->second);
}

QCoro::Task<bool> MediaAnnounce::uploadPrepared(Conversation conversation, Message message,
    std::optional<QByteArray> blob, qint64 ttl, std::function<QString()> wakeFor)
{
    Plan plan;
    plan.wakeFor = std::move(wakeFor);
    // Runs inside upload after several suspensions, so ttl is captured by value. The captured this
    // holds because upload checks its watch right before the call.
    plan.media = [this, ttl](const Message& m, qint64 sealedBytes) {
        const bool video = m.mediaKind() == MediaKind::video;
        MessagePayload media;
        media.set("kind", kindName(m.mediaKind()));
        if (!m.text().isEmpty())
            media.set("text", m.text());
        media.setViewOnce(m.viewOnce()).setTtl(ttl);
        // The sealed length is only the fallback for "size"; a message that carries its media size
        // announces that one instead.
        media.set("blobId", m.blobId().value_or(QString()))
            .set("key", m.mediaKey().value_or(QString()))
            .set("contentType", m.contentType().value_or(u"application/octet-stream"_s))
            .set("name", m.mediaName().value_or(video ? u"video.mp4"_s : u"photo.jpg"_s))
            .set("size", m.mediaSize().value_or(sealedBytes));
        // A view-once video goes out without a poster, even if one was kept for its wire id.
        if (video && !m.viewOnce()) {
            if (const std::optional<QString> poster = posterOf(m.wireId().value_or(QString())))
                media.set("pst", *poster);
        }
        return media.json();
    };
    // The index counts from 0, so the first of three album members logs "0/3".
    if (message.hasAlbumKeys())
        plan.logExtra["album"] = u"%1/%2"_s.arg(*message.albumIdx()).arg(*message.albumN());
    auto uploading = upload(std::move(conversation), std::move(message), std::move(blob), std::move(plan));
    co_return co_await std::move(uploading);
}

QCoro::Task<bool> MediaAnnounce::upload(
    Conversation conversation, Message message, std::optional<QByteArray> blob, Plan plan)
{
    // Taken before the first suspension; after every co_await below it tells whether members may
    // still be touched.
    const LifeToken::Watch alive = m_life.watch();
    if (!message.wireId())
        co_return false;
    const QString wire = *message.wireId();
    const QString contactId = conversation.contact().id();
    // Decided before the channel check, so a local-only chat reaches its final status offline too.
    if (localOnly(conversation)) {
        m_hooks.setOwnStatus(contactId, message.id(), MessageStatus::sent);
        co_return false;
    }
    if (!m_hooks.channelUp())
        co_return false;
    const auto store = m_hooks.settings;
    const std::optional<QString> token = co_await store->readToken();
    if (alive.gone() || !token)
        co_return false;
    // Claimed only after the token wait, with no suspension before the upload starts, so two calls
    // for one wire id that both waited for the token still cannot upload twice. A claim has to be
    // given back through endUpload, on success and on failure alike.
    if (!m_hooks.transfers().beginUpload(wire)) {
        logState(u"media", u"upload_inflight_skip", Json { { "wire", wire } });
        co_return false;
    }
    const QString to = logTarget(conversation);
    try {
        // The message goes in by reference and stays in this frame, so the blob id set there is
        // visible to plan.media below.
        auto sending = sendBlob(contactId, message, std::move(blob), *token);
        const qint64 sealedBytes = co_await std::move(sending);
        if (alive.gone())
            co_return false;
        const Json media = plan.media(message, sealedBytes);
        // Asked only now, so an upload that failed earlier has not used up a batch's single "msg".
        // In a batch the waking announcement is therefore the first whose blob is up, not
        // necessarily the first item.
        QString wake = plan.wakeFor ? plan.wakeFor() : QString();
        if (wake.isEmpty())
            wake = u"msg"_s;
        auto announcing = announce(conversation, message, media, wake);
        co_await std::move(announcing);
        if (alive.gone())
            co_return false;
        // Dropped only after the announcement went through; a failed attempt leaves the poster for
        // another one in this object's lifetime.
        m_posters.erase(wire);
        Json logged { { "to", to }, { "bytes", message.mediaSize().value_or(sealedBytes) } };
        // Extra members are written last, so one named "to" or "bytes" would replace the standard
        // value.
        for (const auto& [key, value] : plan.logExtra.items())
            logged[key] = value;
        logState(u"media", u"upload_ok", logged);
    } catch (const std::exception& error) {
        // Releasing the claim goes through a member, hence the check. The status is not touched
        // here, so the message keeps the one it had.
        if (!alive.gone()) {
            logState(u"error", u"upload_fail", Json { { "to", to }, { "err", error.what() } });
            m_hooks.transfers().endUpload(wire);
        }
        co_return false;
    }
    m_hooks.transfers().endUpload(wire);
    co_return true;
}

QCoro::Task<qint64> MediaAnnounce::sendBlob(
    QString contactId, Message& message, std::optional<QByteArray> blob, QString token)
{
    const LifeToken::Watch alive = m_life.watch();
    // Without bytes in hand the whole sealed file is read back into memory. An unreadable file
    // throws before anything reaches the relay.
    if (!blob) {
        QFile file(message.mediaPath().value_or(QString()));
        if (!file.open(QIODevice::ReadOnly))
            throw DataError("sealed media file unreadable");
        blob = file.readAll();
    }
    const QString contentType = message.contentType().value_or(u"application/octet-stream"_s);
    const RelayApi api(m_hooks.relayBaseUrl());
    auto uploading = api.uploadBlob(token, contentType, *blob);
    const QString blobId = co_await std::move(uploading);
    // The 0 is no length: upload finds its own watch gone as well and returns before using it.
    if (alive.gone())
        co_return 0;
    message.setBlobId(blobId);
    // The loaded message is a separate object from the caller's copy, so both get the id. The
    // pointer is fetched after the upload and used at once, never held across a suspension.
    if (Message* shown = m_hooks.loadedMessage(contactId, message.id()))
        shown->setBlobId(blobId);
    // Awaited before returning, so the blob id is stored before any recipient hears of the blob.
    auto storing = m_hooks.messageStore().updateMediaPath(contactId, message.id(), message.mediaPath(), blobId);
    co_await std::move(storing);
    co_return blob->size();
}

QCoro::Task<> MediaAnnounce::announce(Conversation conversation, Message message, Json media, QString wake)
{
    // The shared media map is completed once here, before the split, so peers and group members
    // get the same permission, forward and album members. A chat with neither a group nor an
    // account id falls through both branches and sends nothing.
    MessagePayload map;
    withMembers(map, media);
    withMembers(map, send_wire::permsToWire(message)).setForwardHops(message.forwardHops());
    withMembers(map, MediaAlbum::wire(message));
    if (conversation.group()) {
        auto sending = announceToGroup(std::move(conversation), std::move(message), map.json(), std::move(wake));
        co_await std::move(sending);
    } else if (conversation.contact().accountId()) {
        auto sending = announceToPeer(std::move(conversation), std::move(message), map.json(), std::move(wake));
        co_await std::move(sending);
    }
}

QCoro::Task<> MediaAnnounce::announceToPeer(Conversation conversation, Message message, Json media, QString wake)
{
    const LifeToken::Watch alive = m_life.watch();
    // Relies on announce having checked that the account id is present.
    const QString peer = *conversation.contact().accountId();
    MessagePayload payload;
    payload.set("mid", message.wireId().value_or(QString()));
    withMembers(payload, handleWire());
    withMembers(payload, send_wire::msgWire(message)).set("media", std::move(media));
    auto sealing = m_hooks.sealFanOut(peer, payload.encode(), wake);
    FanOutResult result = co_await std::move(sealing);
    if (alive.gone())
        co_return;
    // Ends in the catch of upload, which logs the failure and gives the claim back; the message is
    // not marked sent.
    if (!result.handedOver)
        throw std::runtime_error("no session with the peer");
    // Reads the result last because it is moved away here. The marking is not awaited, so the
    // announcement does not wait for it to complete.
    auto marking = m_hooks.markSentIfLive(conversation.contact().id(), message.id(), std::move(result));
    Q_UNUSED(marking);
    m_hooks.maybeSendAvatar(peer);
}

QCoro::Task<> MediaAnnounce::announceToGroup(Conversation conversation, Message message, Json media, QString wake)
{
    const LifeToken::Watch alive = m_life.watch();
    const Group& group = *conversation.group();
    const std::optional<QString> me = m_hooks.ownAccountId();
    // Returns without throwing, so upload treats this as a finished announcement.
    if (!me || !group.isMember(*me) || group.ended())
        co_return;
    const QString kind = qstr(media.value("kind", std::string()));
    // Built twice with different handle members: the group members get the user's handle, the copy
    // for the own devices is built without it. The media map is copied each time, as it is needed
    // for both.
    const auto payloadOf = [&](const Json& handle) {
        MessagePayload payload;
        payload.setGroup(group.id(), group.epoch()).set("mid", message.wireId().value_or(QString()));
        withMembers(payload, handle);
        withMembers(payload, send_wire::msgWire(message)).set("media", media);
        return payload;
    };
    const QStringList members = group.othersExcept(*me);
    auto fanning = m_hooks.fanOutMany(members, payloadOf(handleWire()).encode(), wake);
    FanOutResult result = co_await std::move(fanning);
    if (alive.gone())
        co_return;
    // Sent whether or not a member took the payload; only the marking below depends on that.
    auto syncing = m_hooks.selfSyncSent(QString(), payloadOf(Json::object()).json());
    co_await std::move(syncing);
    if (alive.gone())
        co_return;
    if (result.handedOver) {
        auto marking = m_hooks.markSentIfLive(conversation.contact().id(), message.id(), std::move(result));
        Q_UNUSED(marking);
    }
    logState(u"group", u"media_send",
        Json { { "wire", message.wireId().value_or(QString()) }, { "kind", kind }, { "to", members.size() } });
}

Json MediaAnnounce::handleWire() const
{
    // An unknown and an empty handle both give an empty object, which adds no member when merged.
    const QString handle = m_hooks.ownHandle().value_or(QString());
    return handle.isEmpty() ? Json::object() : Json { { "h", handle } };
}

QString MediaAnnounce::logTarget(const Conversation& conversation)
{
    if (conversation.group())
        return u"group"_s;
    return EventLog::shortId(conversation.contact().accountId().value_or(QString()));
}

} // namespace velkani
