/*
 * Carries one received media message from its payload into the loaded conversation and the message
 * store. The handler turns away bad blob ids, records denied permissions and answers duplicates;
 * then it builds the message, places it, and starts the database writes, the poster and the
 * download before the receipt and the notification go out. It has no co_await, so the tasks it
 * starts run on beside it and their results are not looked at. Album keys held in memory keep one
 * album from notifying for every member.
 */
#include "app/state/media/media_in.h"

#include "app/data/message_store.h"
#include "app/l10n/lang.h"
#include "app/models/json_read.h"
#include "app/models/media_album.h"
#include "app/state/common/media_words.h"
#include "app/state/common/state_log.h"
#include "app/state/media/incoming_posters.h"
#include "app/state/media/media_blob_ids.h"
#include "app/state/media/media_fetch.h"
#include "app/state/media/media_hooks.h"
#include "app/state/media/media_permissions.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// A media object whose blob id is there but could never name a relay blob.
bool badBlobId(const Json& media)
{
    const Json* blobId = jsonread::member(media, "blobId");
    // Media without a blob id is legal here and goes on to be stored; only an id that is present
    // is judged.
    if (!blobId || blobId->is_null())
        return false;
    const std::optional<QString> text = jsonread::text(blobId);
    return !text || !media_blob_ids::valid(*text);
}

} // namespace

MediaIn::MediaIn(const MediaHooks& hooks, MediaPermissions& permissions, IncomingPosters& posters, MediaFetch& fetch,
    const LifeToken& life)
    : m_hooks(hooks), m_permissions(permissions), m_posters(posters), m_fetch(fetch), m_life(life)
{
}

bool MediaIn::inValidAlbum(const Message& message)
{
    const auto& id = message.albumId();
    const auto& index = message.albumIdx();
    const auto& size = message.albumN();
    // The index counts from zero, so index 3 of an album of 3 fails and the message is then
    // treated as a single one.
    return id && !id->isEmpty() && index && size && *size >= MediaAlbum::kMinItems && *index >= 0 && *index < *size;
}

std::optional<QString> MediaIn::albumKey(const Conversation& conversation, const Message& message)
{
    if (!inValidAlbum(message))
        return std::nullopt;
    // The sender is part of the key, so two people using the same album id in one conversation
    // still get a notification each.
    const QString sender = message.mine() ? u"~me"_s : message.senderId().value_or(u"~peer"_s);
    return conversation.contact().id() + u'|' + sender + u'|' + *message.albumId();
}

// Asking claims the album: the first call for a key answers true and later ones false, so call it
// only when the notification can really be sent.
bool MediaIn::albumShouldNotify(const Conversation& conversation, const Message& message)
{
    const std::optional<QString> key = albumKey(conversation, message);
    if (!key)
        return true;
    if (m_notified.contains(*key))
        return false;
    m_notified.insert(*key);
    m_notifiedOrder.push_back(*key);
    // The list and the set must change together. The 201st key pushes out the oldest, and a late
    // member of that album would notify again.
    if (m_notifiedOrder.size() > kNotifiedAlbums) {
        m_notified.remove(m_notifiedOrder.front());
        m_notifiedOrder.pop_front();
    }
    return true;
}

std::optional<QString> MediaIn::previewOf(const Message& message)
{
    // Tested before the album, so a view-once member gives away no preview either.
    if (message.viewOnce())
        return std::nullopt;
    if (inValidAlbum(message))
        return media_words::albumPreview(message);
    return media_words::kindPreview(message);
}

Message MediaIn::build(const ReceivedPayload& payload, const Json& media, std::optional<qint64> relayAtMs, qint64 bits)
{
    const qint64 now = Clock::instance().nowMs();
    Message message(m_hooks.inbound.nextInboundId(), false, QString(), now);
    message.setSentAt(m_hooks.inbound.sentAt(payload.members.value("sts", Json()), relayAtMs));
    media_words::takeDescriptor(message, media);
    message.setWireId(payload.wireId);
    message.setPerms(bits);
    message.setReplyToText(payload.replyText);
    message.setReplyToWire(payload.replyWire);
    // The ttl is in seconds and runs from the arrival on this device's clock, not from the sent
    // time: 60 expires at now + 60000 ms. A missing, zero or negative ttl sets no expiry.
    if (const std::optional<qint64> ttl = jsonread::number(jsonread::member(media, "ttl")); ttl && *ttl > 0)
        message.setExpiresAt(now + *ttl * 1000);
    return message;
}

QCoro::Task<> MediaIn::handle(QString from, ReceivedPayload payload, std::optional<qint64> relayAtMs)
{
    const LifeToken::Watch life = m_life.watch();
    const MediaSources& s = m_hooks.sources;
    const MediaInboundSeams& road = m_hooks.inbound;
    const Json* found = payload.object("media");
    if (!found || !s.conversations())
        co_return;
    const Json media = *found;
    const std::optional<QString>& wire = payload.wireId;
    // Comes before unarchive and the conversation lookup, so a bad message neither brings a chat
    // back nor creates one.
    if (badBlobId(media)) {
        logState(u"msg"_s, u"media_invalid_drop"_s, Json { { "from", from } });
        road.deliveredReceipt(from, wire);
        co_return;
    }
    road.unarchive(from);
    const QString contactId = road.connectedConversationId(from);
    // Runs before the duplicate check, so a denial that only a repeated copy carries still counts.
    const qint64 bits = m_permissions.noteWirePerms(wire, media);
    Conversation* chat = s.loadedConversation(contactId);
    if (!chat)
        co_return;
    if (road.alreadyHaveWire(*chat, wire)) {
        if (bits != 0) {
            chat->addPermsToWire(wire, bits);
            m_hooks.notify();
        }
        road.deliveredReceipt(from, wire);
        co_return;
    }
    Message message = build(payload, media, relayAtMs, bits);
    road.placeMessage(*chat, message);
    chat->setTyping(false);
    chat->setUnread(chat->unread() + 1);
    const int unread = chat->unread();
    auto inserting = s.messageStore().insertMessage(contactId, message);
    Q_UNUSED(inserting);
    auto counting = s.messageStore().setUnread(contactId, unread);
    Q_UNUSED(counting);
    m_posters.adoptWirePoster(message, jsonread::member(media, "pst"));
    m_hooks.notify();
    logState(u"msg"_s, u"recv"_s,
        Json { { "from", from }, { "wire", wire.value_or(QString()) },
            { "media", jsonread::textAt(media, "kind").value_or(QString()) } });
    // The conversation is looked up afresh, because the calls since the first lookup may have
    // changed the list that pointer led into.
    if (const std::optional<QString>& key = message.mediaKey(); key && !key->isEmpty()) {
        if (Conversation* placed = s.loadedConversation(contactId)) {
            auto downloading = m_fetch.download(*placed, message, *key);
            Q_UNUSED(downloading);
        }
    }
    if (life.gone())
        co_return;
    road.deliveredReceipt(from, wire);
    Conversation* placed = s.loadedConversation(contactId);
    // The null test stands first so that a vanished conversation does not use up the album's one
    // notification.
    if (placed && albumShouldNotify(*placed, message))
        road.notifyMessage(*placed, previewOf(message), wire);
}

} // namespace velkani
