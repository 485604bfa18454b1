/*
 * Turns notification taps and ring actions into requests on the chat sources, the Ping list and
 * housekeeping. A launch payload passes from consumeLaunch to followLaunch, which branches on its
 * prefix; push taps and ring actions arrive through onPushTap and onRingAction and are handed on
 * by kind. The missed-call tap stores its request and peer before it notifies, so whoever reacts
 * finds both in place. The account refresh, the lost-device check and the relay connection are
 * started without being awaited.
 */
#include "app/state/chats/notification_taps.h"

#include "app/state/chats/chat_housekeeping.h"

#include "app/net/relay/relay_channel.h"
#include "app/state/account/account_family.h"
#include "app/state/account/lost_device.h"
#include "app/state/chats/pings.h"
#include "app/state/common/notification_target.h"
#include "app/state/common/state_log.h"
#include "app/state/relay/relay_family.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

NotificationTaps::NotificationTaps(
    const ChatTapSources& sources, PingList& pings, ChatHousekeeping& housekeeping, const LifeToken& life)
    : m_sources(sources), m_housekeeping(housekeeping), m_pings(pings), m_life(life)
{
}

QCoro::Task<> NotificationTaps::consumeLaunch()
{
    // The flag is set before the first wait, so a second call made while the payload is still
    // being fetched returns at once. A failed fetch is not tried again either.
    if (std::exchange(m_launchAsked, true))
        co_return;
    const LifeToken::Watch life = m_life.watch();
    std::optional<QString> payload;
    try {
        auto taking = m_sources.takeLaunchPayload();
        payload = co_await std::move(taking);
    } catch (const std::exception&) {
        co_return;
    }
    // The watch lives in the coroutine's own frame and can be asked even when this object is gone.
    // It has to come before followLaunch, which uses the members.
    if (life.gone() || !payload)
        co_return;
    try {
        followLaunch(*payload);
    } catch (const std::exception&) {
        // A launch that cannot be followed starts like any other.
    }
}

void NotificationTaps::followLaunch(const QString& payload)
{
    // Both "echo:" and "ping:" are five characters long, so mid(5) leaves the rest: "ping:p17"
    // gives "p17".
    if (payload.startsWith(u"echo:")) {
        m_sources.requestEcho(payload.mid(5));
    } else if (payload.startsWith(u"ping:")) {
        m_pings.setOpenRequest(payload.mid(5));
        m_housekeeping.requestDataTab();
        logState(u"notif"_s, u"cold_ping_tap"_s);
    } else if (payload.startsWith(u"missed")) {
        m_sources.requestCalls();
        // "missed:ab" has its colon at 6 and gives the peer "ab". Plain "missed" has none (-1) and
        // leaves m_callPeer untouched.
        if (const qsizetype colon = payload.indexOf(u':'); colon > 0)
            m_callPeer = payload.mid(colon + 1);
        logState(u"notif"_s, u"cold_missed_tap"_s);
    } else if (payload == u"security") {
        // The account-control refresh of the normal start shows the alert.
        logState(u"notif"_s, u"cold_security_tap"_s);
    } else if (payload.startsWith(u"wake")) {
        // Only the exact text "wake:call" leads to the calls; any other payload starting with
        // "wake" asks for the chats.
        if (payload == u"wake:call") {
            m_sources.requestCalls();
        } else {
            m_sources.requestChats();
            m_sources.armWakeLanding();
        }
        logState(u"notif"_s, u"cold_wake_tap"_s, Json { { "p", payload } });
    } else if (payload.startsWith(u"msg:")) {
        const NotificationTarget target = notificationTargetOf(payload);
        if (target.conversationId.isEmpty())
            return;
        logState(u"notif"_s, u"cold_open_tap"_s,
            Json { { "to", target.conversationId }, { "edit", target.wireId.has_value() } });
        m_sources.openConversation(target.conversationId, target.wireId);
    }
}

void NotificationTaps::onMissedTap(const std::optional<QString>& peer)
{
    m_sources.requestCalls();
    // Assigned even without a peer, so an earlier peer that nobody has taken yet does not stay
    // behind for this tap.
    m_callPeer = peer;
    m_sources.cancelMissedNotification(peer);
    if (peer)
        logState(u"notif"_s, u"missed_tap"_s, Json { { "to", *peer } });
    else
        logState(u"notif"_s, u"missed_tap"_s);
    m_sources.revealWindow();
    m_sources.notify();
}

void NotificationTaps::onSecurityTap()
{
    m_sources.cancelSecurityNotification();
    logState(u"notif"_s, u"security_tap"_s);
    m_sources.revealWindow();
    // The task is held only to the end of this method; the refresh goes on by itself and its
    // result is not looked at.
    auto refreshing = m_sources.account().refreshAccountControl(u"tap"_s);
    Q_UNUSED(refreshing);
}

void NotificationTaps::onPingTap(const QString& pingId)
{
    m_pings.open(pingId);
    m_sources.revealWindow();
}

void NotificationTaps::onPushTap(const QString& kind, const std::optional<QString>& conversationId)
{
    // A named conversation wins over the kind: "security" together with a conversation id opens
    // the conversation.
    if (conversationId) {
        m_sources.clearMessageNotification(*conversationId);
        m_sources.openConversation(*conversationId, std::nullopt);
    } else if (kind == u"security") {
        onSecurityTap();
    } else {
        m_sources.onWakeTap(kind == u"call");
    }
}

void NotificationTaps::onRingAction(
    const QString& action, const std::optional<QString>& ringKey, std::optional<qint64> atMs)
{
    // Has to stand before the age test below, which would otherwise drop an old "lost".
    if (action == u"lost") {
        auto checking = m_sources.account().lostDevice().checkLostQuietly(u"push"_s);
        Q_UNUSED(checking);
        return;
    }
    // An action exactly 60,000 ms old still passes, one of 60,001 ms is dropped. Without a time
    // the action is never stale.
    if (atMs && Clock::instance().nowMs() - *atMs > kRingActionMs) {
        logState(u"call"_s, u"ring_action_stale"_s, Json { { "a", action } });
        return;
    }
    if (action == u"wake" || action == u"wake_end") {
        ringWake(ringKey, action);
        return;
    }
    // The remaining actions go on under a prefix: "answer" would become "ring_answer".
    m_sources.ringActionFor(ringKey, u"ring_"_s + action);
}

void NotificationTaps::ringWake(const std::optional<QString>& ringKey, const QString& kind)
{
    logState(u"call"_s, u"ring_wake"_s, Json { { "k", kind }, { "cid", ringKey.has_value() } });
    RelayFamily& relay = m_sources.relay();
    // Noted before the mode and lock test, so the wake is recorded even when no connection is
    // made.
    if (!kind.contains(u"end"))
        relay._noteRingWake();
    if (!m_sources.connectedMode() || m_sources.locked())
        return;
    // An existing channel is only asked to be connected; a new connection is started just when
    // there is none.
    if (RelayChannel* channel = relay.channel()) {
        channel->ensureConnected();
        return;
    }
    auto connecting = relay.connectChannel();
    Q_UNUSED(connecting);
}

} // namespace velkani
