/*
 * Builds location messages, places them through the text road and seals them for a peer or a
 * group's members. sendOnce and startLive share that path: placeForSending, then toPeer or
 * toGroup. A live share also gets an entry in m_live under its wire id, and that entry drives a
 * chain of timer calls: arm schedules, tick decides between sendUpdate and stop. The entry is what
 * makes a share run, so erasing it ends the chain. Coroutines here can outlive the object, so they
 * ask a life watch after waiting, before they use members again.
 */
#include "app/state/send/location_share.h"

#include "app/data/message_store.h"
#include "app/diag/event_log.h"
#include "app/state/account/account_family.h"
#include "app/state/common/state_log.h"
#include "app/state/common/stored_control_texts.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/control_send.h"
#include "app/state/send/self_sync_out.h"
#include "app/state/send/text_send.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/wire/send_wire.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// The common start of the peers' position and the own-device copy; startLive adds the end time to
// the first of them.
Json position(double lat, double lon)
{
    return Json { { "lat", lat }, { "lon", lon } };
}

} // namespace

LocationShare::LocationShare(
    const SendHooks& hooks, SendLower lower, TextSend& text, ControlSend& controls, SelfSyncOut& selfSync)
    : m_hooks(hooks), m_lower(lower), m_text(text), m_controls(controls), m_selfSync(selfSync),
      m_positions(hooks.roads.positions())
{
}

LocationShare::~LocationShare() = default;

QCoro::Task<> LocationShare::sendOnce(Conversation conversation, std::optional<ReplyRef> reply, double lat, double lon)
{
    if (m_hooks.chats.isBlocked(conversation.contact().accountId()))
        co_return;
    const LifeToken::Watch life = m_life.watch();
    const QString contactId = conversation.contact().id();
    // Read once, so the message's own expiry and the lifetime sent in the payload come from the
    // same timer value.
    const qint64 ttl = m_hooks.chats.disappearingSeconds(contactId);
    Outgoing out { ownMessage(plainLocationText(lat, lon), send_wire::expiryFrom(ttl), reply), position(lat, lon),
        position(lat, lon), ttl, false };
    auto placing = placeForSending(conversation, out.message);
    if (!co_await std::move(placing) || life.gone())
        co_return;
    if (const std::optional<Group>& group = conversation.group()) {
        auto fanning = toGroup(contactId, *group, std::move(out));
        co_await std::move(fanning);
    } else {
        // The account is present here: placeForSending answers false for a chat with neither an
        // account nor a group.
        auto sealing = toPeer(contactId, *conversation.contact().accountId(), std::move(out));
        co_await std::move(sealing);
    }
}

QCoro::Task<> LocationShare::startLive(Conversation conversation, int minutes, double lat, double lon)
{
    if (m_hooks.chats.isBlocked(conversation.contact().accountId()))
        co_return;
    const LifeToken::Watch life = m_life.watch();
    const QString contactId = conversation.contact().id();
    // The cast keeps the product in 64 bits, as a 32-bit int would overflow above 35791 minutes.
    // For 15 minutes this adds 900000 ms.
    const qint64 endMs = Clock::instance().nowMs() + qint64(minutes) * 60000;
    Json live = position(lat, lon);
    live["live"] = endMs;
    // The two zeros mean that the chat's disappearing timer is not applied to a live share, unlike
    // in sendOnce.
    Outgoing out { ownMessage(liveLocationText(lat, lon, endMs), 0, std::nullopt), std::move(live), position(lat, lon),
        0, true };
    const QString wire = *out.message.wireId();
    // The share's ticks count from its start, whatever the send takes.
    m_live[wire] = LiveOut { contactId, out.message.id(), endMs, nullptr };
    arm(wire);

    auto placing = placeForSending(conversation, out.message);
    const bool reachable = co_await std::move(placing);
    if (life.gone())
        co_return;
    // A chat that cannot be reached now skips just this first send; the share is already armed and
    // its ticks go on.
    if (reachable) {
        if (const std::optional<Group>& group = conversation.group()) {
            auto fanning = toGroup(contactId, *group, std::move(out));
            co_await std::move(fanning);
        } else {
            auto sealing = toPeer(contactId, *conversation.contact().accountId(), std::move(out));
            co_await std::move(sealing);
        }
        if (life.gone())
            co_return;
    }
    logState(u"msg", u"live_loc_start", Json { { "min", minutes } });
}

QCoro::Task<> LocationShare::stop(Conversation conversation, Message message)
{
    const LifeToken::Watch life = m_life.watch();
    const std::optional<QString> wire = message.wireId();
    // Erased before the first wait: the timer chain finds no entry and ends, and an update still
    // waiting for its position sees running() turn false and gives up instead of following the
    // "locend".
    if (wire)
        m_live.erase(*wire);
    const QString contactId = conversation.contact().id();
    Conversation* chat = m_hooks.chats.loadedConversation(contactId);
    // A copy, because the loaded conversation may change during the waits before the control is
    // sent.
    const Conversation to = chat ? *chat : conversation;
    // The loaded copy carries the latest position.
    Message* loaded = loadedMessage(contactId, message.id());
    const QString text = loaded ? loaded->text() : message.text();
    // A text already marked ended is not rewritten or stored again, but the "locend" below still
    // goes out if the message has a wire id.
    if (liveUntilOf(text) > kLiveShareEnded) {
        const auto [lat, lon] = locationOf(text);
        const QString ended = liveLocationText(lat, lon, kLiveShareEnded);
        if (loaded)
            loaded->setText(ended);
        // A failed write is logged and passed over, since the chat must still be told that the
        // share ended.
        try {
            if (MessageStore* store = m_hooks.chats.store()) {
                auto storing = store->updateMessageBody(contactId, message.id(), ended);
                co_await std::move(storing);
            }
        } catch (const std::exception& error) {
            EventLog::instance().logError(u"live_loc_store_fail", error);
        }
        if (life.gone())
            co_return;
        m_hooks.notify();
    }
    if (wire) {
        auto sending = m_controls.sendControl(to, Json { { "op", "locend" }, { "target", *wire } }, {});
        co_await std::move(sending);
        if (life.gone())
            co_return;
    }
    logState(u"msg", u"live_loc_stop");
}

void LocationShare::applyLocal(const QString& contactId, const QString& messageId, double lat, double lon)
{
    Message* message = loadedMessage(contactId, messageId);
    if (!message)
        return;
    const qint64 until = liveUntilOf(message->text());
    if (until <= kLiveShareEnded)
        return;
    // The end time read from the old text is written back, so an update moves the position without
    // extending the share.
    const QString text = liveLocationText(lat, lon, until);
    message->setText(text);
    if (MessageStore* store = m_hooks.chats.store()) {
        auto storing = store->updateMessageBody(contactId, messageId, text);
        Q_UNUSED(storing);
    }
    m_hooks.notify();
}

// The pointer leads into the chat's own message list, so it must not be kept across a co_await,
// where the list may change. Null when the chat or the message is not loaded.
Message* LocationShare::loadedMessage(const QString& contactId, const QString& messageId) const
{
    Conversation* chat = m_hooks.chats.loadedConversation(contactId);
    if (!chat)
        return nullptr;
    for (Message& m : chat->messages()) {
        if (m.id() == messageId)
            return &m;
    }
    return nullptr;
}

Message LocationShare::ownMessage(const QString& text, qint64 expiresAt, const std::optional<ReplyRef>& reply) const
{
    // The wire id first, then the local id.
    const QString wire = m_text.newWireId();
    Message message(m_hooks.account.nextLocalId(u"m"), true, text, Clock::instance().nowMs());
    message.setWireId(wire);
    message.setStatus(MessageStatus::sending);
    message.setMediaKind(MediaKind::location);
    message.setExpiresAt(expiresAt);
    if (reply) {
        message.setReplyToText(reply->text);
        message.setReplyToWire(reply->wire);
    }
    return message;
}

QCoro::Task<bool> LocationShare::placeForSending(Conversation conversation, Message message)
{
    const LifeToken::Watch life = m_life.watch();
    const QString contactId = conversation.contact().id();
    auto storing = m_text.placeAndStore(contactId, message);
    // Called before the wait, so the screen is refreshed without waiting for the store to finish.
    m_hooks.notify();
    co_await std::move(storing);
    if (life.gone())
        co_return false;
    // Such a chat has no relay answer to wait for, so the message turns sent here, and false keeps
    // the callers from sealing it.
    if (!conversation.contact().accountId() && !conversation.group()) {
        m_text.setStatus(contactId, message.id(), MessageStatus::sent);
        co_return false;
    }
    // Without a channel the message waits for the outbox.
    co_return m_lower.relay.channel() != nullptr;
}

QCoro::Task<> LocationShare::toPeer(QString contactId, QString peer, Outgoing out)
{
    const LifeToken::Watch life = m_life.watch();
    FanOutResult result;
    try {
        auto sealing
            = m_hooks.roads.sessionLayer().fanout.sealFanOut(peer, payload(out, nullptr, false).encode(), u"msg"_s);
        result = co_await std::move(sealing);
    } catch (const std::exception& error) {
        // The message stays sending for the outbox.
        EventLog::instance().logError(u"send_seal_fail", error);
        co_return;
    }
    if (life.gone() || !result.handedOver)
        co_return;
    // Not awaited, so the caller is not held up until the relay answers; the status changes when
    // that answer comes.
    auto marking = m_text.markSentOnAnswer(contactId, out.message.id(), std::move(result));
    Q_UNUSED(marking);
    if (out.live)
        co_return;
    m_lower.account.profileDistribution().maybeSendAvatar(peer);
    logState(u"msg", u"send", Json { { "to", peer }, { "wire", *out.message.wireId() }, { "kind", "loc" } });
}

QCoro::Task<> LocationShare::toGroup(QString contactId, Group group, Outgoing out)
{
    const LifeToken::Watch life = m_life.watch();
    const std::optional<QString> me = m_hooks.account.accountId();
    if (!me || !group.isMember(*me) || group.ended())
        co_return;
    FanOutResult result;
    try {
        auto fanning = m_hooks.roads.sessionLayer().fanout.fanOutMany(
            group.othersExcept(*me), payload(out, &group, false).encode(), u"msg"_s);
        result = co_await std::move(fanning);
    } catch (const std::exception& error) {
        // The message stays sending for the outbox.
        EventLog::instance().logError(u"group_send_fail", error);
    }
    if (life.gone())
        co_return;
    // Unlike toPeer, a failed fan-out does not return early: the user's own devices still get
    // their copy, and the message is just not marked sent. The payload names the group itself, by
    // id and epoch.
    auto syncing = m_selfSync.send(QString(), payload(out, &group, true).json());
    co_await std::move(syncing);
    if (life.gone())
        co_return;
    if (result.handedOver) {
        auto marking = m_text.markSentOnAnswer(contactId, out.message.id(), std::move(result));
        Q_UNUSED(marking);
    }
    if (!out.live)
        logState(u"group", u"send", Json { { "wire", *out.message.wireId() }, { "kind", "loc" } });
}

MessagePayload LocationShare::payload(const Outgoing& out, const Group* group, bool own) const
{
    MessagePayload payload;
    if (group)
        payload.setGroup(group->id(), group->epoch());
    payload.set("mid", out.message.wireId().value_or(QString()));
    // The handle and the lifetime are for others; the copy for the user's own devices goes without
    // them.
    if (!own) {
        if (const QString handle = m_hooks.account.handle().value_or(QString()); !handle.isEmpty())
            payload.set("h", handle);
        payload.setTtl(out.ttl);
    }
    send_wire::merge(payload, send_wire::msgWire(out.message));
    // For a live share, peers get lat, lon and the end time under "live", while the own copy has
    // lat and lon alone.
    payload.set("loc", own ? out.ownLoc : out.loc);
    return payload;
}

void LocationShare::arm(const QString& wireId)
{
    const auto it = m_live.find(wireId);
    if (it == m_live.end())
        return;
    // One call is scheduled at a time, and it arms the next when it fires. The first update
    // therefore comes 25 s after the start, not at once.
    it->second.next = Clock::instance().schedule(kLiveTick, [this, wireId] {
        const auto share = m_live.find(wireId);
        if (share == m_live.end())
            return;
        // The fired call is moved out of the entry first. Otherwise arm would overwrite it, or
        // stop would erase it, while its own callback is still running.
        m_firing = std::move(share->second.next);
        // Armed before the tick starts, so a slow position lookup or send does not delay the next
        // one. If the tick ends the share, the newly armed call goes with the entry.
        arm(wireId);
        auto ticking = tick(wireId);
        Q_UNUSED(ticking);
    });
}

QCoro::Task<> LocationShare::tick(QString wireId)
{
    const auto it = m_live.find(wireId);
    if (it == m_live.end())
        co_return;
    const LiveOut& share = it->second;
    const QString contactId = share.contactId;
    const QString messageId = share.messageId;
    // The end is noticed at a tick, so it can come up to about 25 s late: a one-minute share
    // updates at 25 s and 50 s and is ended by the tick at 75 s.
    if (Clock::instance().nowMs() < share.endMs) {
        auto updating = sendUpdate(wireId, contactId, messageId);
        co_await std::move(updating);
        co_return;
    }
    Conversation* chat = m_hooks.chats.loadedConversation(contactId);
    if (!chat) {
        // The chat went: nobody is left to tell.
        m_live.erase(it);
        co_return;
    }
    const Message* loaded = loadedMessage(contactId, messageId);
    // A message no longer loaded is replaced by a bare one with the same ids, which is enough for
    // stop to erase the entry and send "locend".
    Message message = loaded ? *loaded : Message(messageId, true, QString(), 0);
    message.setWireId(wireId);
    auto stopping = stop(*chat, std::move(message));
    co_await std::move(stopping);
}

QCoro::Task<> LocationShare::sendUpdate(QString wireId, QString contactId, QString messageId)
{
    if (!m_positions)
        co_return;
    const LifeToken::Watch life = m_life.watch();
    std::optional<GeoPosition> here;
    try {
        auto asking = m_positions->currentPosition();
        here = co_await std::move(asking);
    } catch (const std::exception&) {
        // No position this time; the next tick asks again.
        co_return;
    }
    // The share may have been stopped while the position was being found. Without the running
    // check, a "locup" could go out after its "locend".
    if (life.gone() || !here || !running(wireId))
        co_return;
    // The own text moves first, so it follows the position even when the control below does not
    // get through.
    applyLocal(contactId, messageId, here->latitude, here->longitude);
    const Conversation* chat = m_hooks.chats.loadedConversation(contactId);
    if (!chat)
        co_return;
    const Json ctl { { "op", "locup" }, { "target", wireId }, { "lat", here->latitude }, { "lon", here->longitude } };
    auto sending = m_controls.sendControl(*chat, ctl, {});
    co_await std::move(sending);
}

} // namespace velkani
