/*
 * Takes one group envelope from its raw payload to a stored message or an applied control. The
 * metadata is adopted before the chat is looked up, and the sender is checked against the member
 * list that results. The payload kinds are then tried in a fixed order, and the first that fits
 * decides how the message is built. The message is placed in the chat in memory before it is
 * written to the store. Chats are looked up again after waits, since the list they live in may
 * have changed meanwhile.
 */
#include "app/state/groups/group_inbound.h"

#include "app/data/message_store.h"
#include "app/models/json_read.h"
#include "app/state/common/media_words.h"
#include "app/state/common/relay_url.h"
#include "app/state/common/stored_control_texts.h"
#include "app/state/groups/group_log.h"
#include "app/state/groups/outside_ids.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

const Json* objectMember(const ReceivedPayload& payload, const char* key)
{
    const Json* value = jsonread::member(payload.members, key);
    return value && value->is_object() ? value : nullptr;
}

Json recvLog(const std::optional<QString>& wire, const char* kind)
{
    return Json { { "wire", wire.value_or(QString()) }, { "kind", kind } };
}

// QString::number writes a point whatever the system language, so the comma between two of these
// stays a clear separator: 52.5 becomes "52.500000".
QString sixDecimals(double value)
{
    return QString::number(value, 'f', 6);
}

} // namespace

// One group message on its way to the store.
struct GroupInbound::Arrival {
    QString from;
    QString conversationId;
    // Points into the envelope held by handleKind, which awaits the storing coroutines, so it
    // stays valid until they finish.
    const GroupEnvelope* envelope = nullptr;
    std::optional<QString> wire;
    qint64 now = 0;
    bool echoGroup = false;
    std::optional<QString> echoHandle;

    const ReceivedPayload& payload() const { return envelope->payload; }
};

GroupInbound::GroupInbound(GroupInboundSources sources, GroupInboundSeams seams, GroupMetadata& metadata,
    GroupAdoption& adoption, GroupEchoLinks& echo)
    : m_sources(std::move(sources)), m_seams(std::move(seams)), m_metadata(metadata), m_adoption(adoption), m_echo(echo)
{
}

QCoro::Task<> GroupInbound::handle(GroupEnvelope envelope)
{
    const Json* grp = objectMember(envelope.payload, "grp");
    const std::optional<QString> gid = grp ? jsonread::text(jsonread::member(*grp, "id")) : std::nullopt;
    // Without a group id, or before the chats and the store are there, the envelope is dropped
    // without a log line or receipt.
    if (!gid || !m_sources.conversations() || !m_sources.store())
        co_return;
    if (!isValidGroupId(*gid)) {
        logState(u"security", u"bad_group_id", Json { { "from", envelope.from } });
        co_return;
    }
    try {
        co_await handleKind(std::move(envelope), *gid);
    } catch (const std::exception& error) {
        logState(u"error", u"group_recv_fail", Json { { "err", error.what() } });
    }
}

// The envelope is held by value, so the references and JSON pointers taken from it last through
// the waits below.
QCoro::Task<> GroupInbound::handleKind(GroupEnvelope envelope, QString gid)
{
    const ReceivedPayload& payload = envelope.payload;
    const QString from = envelope.from;
    const qint64 epoch = jsonread::integer(jsonread::member(*objectMember(payload, "grp"), "e")).value_or(0);
    const Json* meta = objectMember(payload, "grp_meta");
    if (meta)
        co_await m_adoption.adopt(from, gid, epoch, *meta, payload.signature);

    Conversation* chat = conversation(gid);
    if (!chat) {
        // Just a text may open a chat for an unknown group, and not for one the user faded from in
        // this run.
        if (payload.text.isEmpty() || m_echo.faded.contains(gid))
            co_return;
        chat = co_await groupFromFirstMessage(from, gid);
        if (!chat)
            co_return;
    }
    const Json* ctl = objectMember(payload, "ctl");
    const QString op = ctl ? jsonread::text(jsonread::member(*ctl, "op")).value_or(QString()) : QString();
    // Kept as a copy, since the chat pointer may not survive the waits.
    const QString conversationId = chat->contact().id();
    // Handled ahead of the epoch and membership checks, so the hook gets it even when the sender
    // is not in the member list.
    if (op == u"echo_attune") {
        if (m_seams.onEchoAttune)
            co_await m_seams.onEchoAttune(from, conversationId, *ctl);
        co_return;
    }
    // An envelope with metadata has already gone through adoption, so epochs are compared just for
    // those without it.
    if (!meta && chat->group())
        co_await m_metadata.epochCheck(from, *chat->group(), epoch);
    if (op == u"grp_sync")
        co_return;
    // Looked up again: the chats or the store may have gone while the
    // metadata was checked and the epochs exchanged.
    chat = conversation(gid);
    if (!chat || !chat->group() || !m_sources.store())
        co_return;
    const Group& group = *chat->group();
    // A group made from a first message has epoch 0, and its member list holds just the user and
    // that sender. Others may write there until the epoch rises; dropping them would lose the
    // messages of real members.
    if (group.epoch() > 0 && !group.isMember(from)) {
        logGroup(u"drop_nonmember", Json { { "from", from } });
        co_return;
    }
    if (ctl) {
        co_await m_sources.applyGroupControl(from, conversationId, *ctl, envelope.relayAtMs);
        co_return;
    }
    Arrival arrival { from, conversationId, &envelope, payload.wireId, Clock::instance().nowMs(),
        group.echo().has_value(), group.echo() ? std::optional<QString>(group.echo()->handle()) : std::nullopt };

    // The first match wins: a payload with both media and text goes to storeMedia and never
    // reaches storeText.
    if (const Json* media = objectMember(payload, "media")) {
        co_await storeMedia(std::move(arrival), *media);
        co_return;
    }
    if (const Json* poll = objectMember(payload, "poll"); poll && jsonread::text(jsonread::member(*poll, "q"))
        && jsonread::member(*poll, "o") && jsonread::member(*poll, "o")->is_array()) {
        // The raw map looks like a poll but the reader made none of it, so it ends here with a
        // receipt and does not fall through to the later kinds.
        if (!payload.poll) {
            receipt(arrival);
            co_return;
        }
        Json body { { "q", payload.poll->question }, { "o", Json::array() } };
        // The reader kept the first options only.
        for (const QString& option : payload.poll->options)
            body["o"].push_back(option);
        if (payload.poll->anonymous)
            body["a"] = true;
        // An anonymous poll starts with an empty "t" and a named one with an empty "v"; for
        // example q, o, a and t against q, o and v.
        body[payload.poll->anonymous ? "t" : "v"] = Json::object();
        if (payload.poll->note)
            body["n"] = *payload.poll->note;
        Message message = incoming(arrival, qstr(body.dump()), MediaKind::poll, false);
        // Built before the arrival is moved away below, as the wire id is read from it.
        Json logged { { "wire", arrival.wire.value_or(QString()) } };
        co_await storeSimple(std::move(arrival), std::move(message), u"\U0001F4CA Poll"_s, u"poll_recv"_s, logged);
        co_return;
    }
    const Json* loc = objectMember(payload, "loc");
    // A "loc" without a readable position is passed over, and the later kinds still get their
    // turn.
    if (const auto position = loc ? positionOf(*loc) : std::nullopt) {
        const auto [lat, lon] = *position;
        const qint64 live = jsonread::integer(jsonread::member(*loc, "live")).value_or(0);
        const QString text = live < 1 ? sixDecimals(lat) + u',' + sixDecimals(lon) : liveLocationText(lat, lon, live);
        Message message = incoming(arrival, text, MediaKind::location, true);
        const Json logged = recvLog(arrival.wire, "loc");
        co_await storeSimple(std::move(arrival), std::move(message), u"Location"_s, u"recv"_s, logged);
        co_return;
    }
    if (const Json* share = objectMember(payload, "cshare")) {
        const std::optional<QString> account = jsonread::text(jsonread::member(*share, "acc"));
        if (!account || !RelayUrl::isValidAccountId(*account)) {
            receipt(arrival);
            co_return;
        }
        const QString label = jsonread::text(jsonread::member(*share, "label")).value_or(QString());
        const Json card { { "acc", *account }, { "label", label } };
        Message message = incoming(arrival, qstr(card.dump()), MediaKind::contact, true);
        const Json logged = recvLog(arrival.wire, "cshare");
        co_await storeSimple(std::move(arrival), std::move(message), u"\U0001F464 Contact"_s, u"recv"_s, logged);
        co_return;
    }
    if (const Json* mm = jsonread::member(payload.members, "mm")) {
        const std::optional<QString> reaction = m_seams.readReaction ? m_seams.readReaction(*mm) : std::nullopt;
        if (!reaction) {
            receipt(arrival);
            co_return;
        }
        Message message = incoming(arrival, *reaction, MediaKind::expression, true);
        const Json logged = recvLog(arrival.wire, "mm");
        co_await storeSimple(std::move(arrival), std::move(message), u"\U0001F3AD Reaction"_s, u"recv"_s, logged);
        co_return;
    }
    if (!payload.text.isEmpty())
        co_await storeText(std::move(arrival));
}

QCoro::Task<Conversation*> GroupInbound::groupFromFirstMessage(QString from, QString gid)
{
    QStringList members;
    if (const auto me = m_sources.ownAccountId())
        members.append(*me);
    members.append(from);
    QList<Conversation>* conversations = m_sources.conversations();
    MessageStore* store = m_sources.store();
    if (!conversations || !store)
        co_return nullptr;
    // A placeholder with the sender as sole admin and epoch 0, below the 1 that a created group
    // starts with.
    const Group group(gid, u"Group"_s, members, { from }, 0, from);
    const qint64 now = Clock::instance().nowMs();
    const Contact contact = GroupMetadata::groupContact(group);
    conversations->prepend(Conversation(contact, {}, 0, true, group, now));
    co_await store->upsertGroup(group);
    co_await store->upsertContact(contact, now, 0);
    co_return conversation(gid);
}

QCoro::Task<> GroupInbound::storeSimple(Arrival arrival, Message message, QString preview, QString action, Json logged)
{
    if (alreadyHaveWire(arrival)) {
        receipt(arrival);
        co_return;
    }
    co_await storeNew(arrival, std::move(message));
    // Comes after the write, so a failed insert sends no receipt.
    receipt(arrival);
    if (m_seams.notifyMessage)
        m_seams.notifyMessage(arrival.conversationId, preview, arrival.wire.value_or(QString()));
    logGroup(action, std::move(logged));
}

QCoro::Task<> GroupInbound::storeText(Arrival arrival)
{
    const ReceivedPayload& payload = arrival.payload();
    const qint64 bits = payload.deniedPerms;
    if (co_await seenWithPerms(arrival, bits))
        co_return;
    Message message = incoming(arrival, payload.text, MediaKind::none, true);
    if (!payload.viewOnce)
        message.setLinkPreview(payload.linkPreview);
    if (arrival.echoGroup) {
        message.setEchoTag(payload.echoTag);
        message.setParentWire(payload.echoParent);
    }
    message.setPerms(bits);
    // Needs a wire id, under which it is kept, and leaves out view-once texts, Echo groups and the
    // official account.
    const bool keepFrank = arrival.envelope->frank && arrival.wire && !payload.viewOnce && !arrival.echoGroup
        && arrival.from != m_sources.officialId;
    co_await storeNew(arrival, message);
    if (keepFrank)
        co_await m_sources.store()->keepFrank(
            arrival.conversationId, arrival.from, *arrival.wire, *arrival.envelope->frank);
    if (!arrival.echoGroup)
        receipt(arrival);
    std::optional<QString> preview;
    // View-once is tested first, so it leaves the preview empty in an Echo too. An Echo preview
    // names the handle and not the text, for example ":::abc · new Reverb" when the message has a
    // parent.
    if (payload.viewOnce)
        preview = std::nullopt;
    else if (arrival.echoGroup)
        preview = u":::"_s + arrival.echoHandle.value_or(QString())
            + (payload.echoParent ? u" \u00B7 new Reverb"_s : u" \u00B7 new Resonance"_s);
    else
        preview = payload.text;
    if (m_seams.notifyMessage)
        m_seams.notifyMessage(arrival.conversationId, preview, arrival.wire.value_or(QString()));
    Json logged { { "wire", arrival.wire.value_or(QString()) } };
    if (arrival.echoGroup)
        logged["echo"] = true;
    logGroup(u"recv", std::move(logged));
}

QCoro::Task<> GroupInbound::storeMedia(Arrival arrival, Json media)
{
    // Media carries its denied permissions in its own map, not in the payload field that texts
    // use.
    const qint64 bits = deniedPermsOfWire(media);
    const std::optional<QString> blobId = jsonread::text(jsonread::member(media, "blobId"));
    // A missing blob id is let through; a malformed one ends the message before its permissions
    // are noted.
    if (blobId && !isValidBlobId(*blobId)) {
        receipt(arrival);
        co_return;
    }
    if (co_await seenWithPerms(arrival, bits))
        co_return;
    const ReceivedPayload& payload = arrival.payload();
    const QString kindWord = jsonread::text(jsonread::member(media, "kind")).value_or(QString());
    Message message = incoming(arrival, QString(), MediaKind::none, false);
    media_words::takeDescriptor(message, media);
    const bool viewOnce = message.viewOnce();
    const std::optional<QString> key = message.mediaKey();
    message.setPerms(bits);
    // Seconds counted from arrival, not from sending: a ttl of 60 received at 1,000,000 ms expires
    // at 1,060,000.
    if (const auto ttl = jsonread::number(jsonread::member(media, "ttl")); ttl && *ttl > 0)
        message.setExpiresAt(arrival.now + *ttl * 1000);
    message.setReplyToText(payload.replyText);
    message.setReplyToWire(payload.replyWire);
    co_await storeNew(arrival, message);
    if (const Json* poster = jsonread::member(media, "pst"); poster && m_seams.adoptPoster)
        m_seams.adoptPoster(arrival.conversationId, message, *poster);
    if (key && m_seams.downloadMedia)
        m_seams.downloadMedia(arrival.conversationId, message, *key);
    receipt(arrival);
    Conversation* chat = m_sources.conversation(arrival.conversationId);
    const bool notify = chat && (!m_seams.albumShouldNotify || m_seams.albumShouldNotify(*chat, message));
    if (notify && m_seams.notifyMessage) {
        std::optional<QString> preview;
        if (!viewOnce)
            preview = message.isAlbumItem() ? media_words::albumPreview(message) : media_words::kindPreview(message);
        m_seams.notifyMessage(arrival.conversationId, preview, arrival.wire.value_or(QString()));
    }
    logGroup(u"media_recv", Json { { "wire", arrival.wire.value_or(QString()) }, { "kind", kindWord } });
}

QCoro::Task<> GroupInbound::storeNew(const Arrival& arrival, Message message)
{
    Conversation* chat = m_sources.conversation(arrival.conversationId);
    if (!chat)
        co_return;
    // Placed before the first wait, so a second copy that arrives while the insert runs is found
    // by alreadyHaveWire.
    m_sources.placeMessage(*chat, message);
    chat->removeTypingMember(arrival.from);
    chat->setUnread(chat->unread() + 1);
    // Read now, because the chat pointer is not to be used after the insert.
    const int unread = chat->unread();
    MessageStore& store = *m_sources.store();
    co_await store.insertMessage(arrival.conversationId, std::move(message));
    co_await store.setUnread(arrival.conversationId, unread);
    m_sources.notify();
}

QCoro::Task<bool> GroupInbound::seenWithPerms(Arrival arrival, qint64 bits)
{
    // Noted before the duplicate check, so a later copy can still add denials to a message already
    // here.
    if (bits != 0 && arrival.wire) {
        if (m_seams.markNoSave)
            m_seams.markNoSave(*arrival.wire);
        co_await m_sources.store()->addMessagePerms(*arrival.wire, bits);
        logState(u"trust", u"nosave_recv", Json { { "wire", *arrival.wire }, { "p", bits } });
    }
    // Asked after the write above, so a copy placed during that write counts as well.
    if (!alreadyHaveWire(arrival))
        co_return false;
    Conversation* chat = m_sources.conversation(arrival.conversationId);
    if (bits != 0 && chat) {
        for (Message& m : chat->messages()) {
            if (m.wireId() == arrival.wire)
                m.addPerms(bits);
        }
        m_sources.notify();
    }
    receipt(arrival);
    co_return true;
}

Message GroupInbound::incoming(const Arrival& arrival, QString text, MediaKind kind, bool replyAndLifetime) const
{
    const ReceivedPayload& payload = arrival.payload();
    // Takes the next number even when the message turns out to be a duplicate, as storeSimple
    // checks after it was built.
    Message message(m_sources.nextInboundId(), false, std::move(text), arrival.now);
    message.setWireId(arrival.wire);
    message.setSenderId(arrival.from);
    message.setMediaKind(kind);
    // The sender's own time wins; the relay's stands in when there is none, and it too may be
    // missing.
    message.setSentAt(payload.sentMs ? payload.sentMs : arrival.envelope->relayAtMs);
    // Polls and media stop here; storeMedia sets reply and expiry itself, taking the ttl from the
    // media map.
    if (!replyAndLifetime)
        return message;
    message.setViewOnce(payload.viewOnce);
    message.setForwardHops(payload.forwardHops);
    message.setReplyToText(payload.replyText);
    message.setReplyToWire(payload.replyWire);
    if (payload.ttl)
        message.setExpiresAt(arrival.now + *payload.ttl * 1000);
    return message;
}

void GroupInbound::receipt(const Arrival& arrival) const
{
    m_sources.receiptOut(arrival.from, arrival.wire);
}

// A message without a wire id cannot be recognised and is stored each time it comes. The user's
// own messages in the chat are skipped, so an equal wire id on one of them does not count.
bool GroupInbound::alreadyHaveWire(const Arrival& arrival) const
{
    Conversation* chat = m_sources.conversation(arrival.conversationId);
    if (!arrival.wire || !chat)
        return false;
    if (chat->pastWires().contains(*arrival.wire))
        return true;
    for (const Message& m : chat->messages()) {
        if (!m.mine() && m.wireId() == arrival.wire)
            return true;
    }
    return false;
}

Conversation* GroupInbound::conversation(const QString& gid) const
{
    QList<Conversation>* conversations = m_sources.conversations();
    return conversations ? GroupMetadata::groupConvo(*conversations, gid) : nullptr;
}

} // namespace velkani
