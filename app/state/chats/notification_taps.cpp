#include "app/state/chats/notification_taps.h"

#include "app/desktop/desktop_tray.h"
#include "app/desktop/push_service.h"
#include "app/net/relay/relay_channel.h"
#include "app/state/account/account_family.h"
#include "app/state/account/lost_device.h"
#include "app/state/app_state.h"
#include "app/state/chats/pings.h"
#include "app/state/message_action_families.h"
#include "app/state/relay/relay_family.h"
#include "app/util/clock.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {

NotificationTaps::NotificationTaps(AppState& state) : m_state(state)
{
}

QCoro::Task<> NotificationTaps::consumeLaunch()
{
    if (std::exchange(m_launchAsked, true))
        co_return;
    const QPointer<AppState> self(&m_state);
    std::optional<NotificationResponse> response;
    try {
        auto taking = PushService::takeLaunchResponse();
        response = co_await std::move(taking);
    } catch (const std::exception&) {
        co_return;
    }
    if (!self || !response)
        co_return;
    try {
        followLaunch(response->payload.value_or(QString()));
    } catch (const std::exception&) {
        // A launch that cannot be followed starts like any other.
    }
}

void NotificationTaps::followLaunch(const QString& payload)
{
    AppState& s = m_state;
    if (payload.startsWith(u"echo:")) {
        s.m_notifications.requestEcho(payload.mid(5));
    } else if (payload.startsWith(u"ping:")) {
        s.pingList().setOpenRequest(payload.mid(5));
        s.actions().housekeeping.requestDataTab();
        s._log(u"notif"_s, u"cold_ping_tap"_s);
    } else if (payload.startsWith(u"missed")) {
        s.m_notifications.requestCalls();
        if (const qsizetype colon = payload.indexOf(u':'); colon > 0)
            m_callPeer = payload.mid(colon + 1);
        s._log(u"notif"_s, u"cold_missed_tap"_s);
    } else if (payload == u"security") {
        // The account-control refresh of the normal start shows the alert.
        s._log(u"notif"_s, u"cold_security_tap"_s);
    } else if (payload.startsWith(u"wake")) {
        if (payload == u"wake:call") {
            s.m_notifications.requestCalls();
        } else {
            s.m_navToChats = true;
            s._armWakeLanding();
        }
        s._log(u"notif"_s, u"cold_wake_tap"_s, Json { { "p", payload } });
    } else if (payload.startsWith(u"msg:")) {
        const NotificationTarget target = MessagePlacement::notificationTarget(payload);
        if (target.conversationId.isEmpty())
            return;
        s._log(u"notif"_s, u"cold_open_tap"_s,
            Json { { "to", target.conversationId }, { "edit", target.wireId.has_value() } });
        s._openConvoFromNotification(target.conversationId, target.wireId);
    }
}

void NotificationTaps::onMissedTap(const std::optional<QString>& peer)
{
    m_state.m_notifications.requestCalls();
    m_callPeer = peer;
    auto cancelling = PushService::cancelById(PushService::missedIdFor(peer));
    Q_UNUSED(cancelling);
    if (peer)
        m_state._log(u"notif"_s, u"missed_tap"_s, Json { { "to", *peer } });
    else
        m_state._log(u"notif"_s, u"missed_tap"_s);
    DesktopTray::revealCurrent();
    m_state.notifyListeners();
}

void NotificationTaps::onSecurityTap()
{
    auto cancelling = PushService::cancelById(PushService::kSecurityId);
    Q_UNUSED(cancelling);
    m_state._log(u"notif"_s, u"security_tap"_s);
    DesktopTray::revealCurrent();
    auto refreshing = m_state.account().refreshAccountControl(u"tap"_s);
    Q_UNUSED(refreshing);
}

void NotificationTaps::onPingTap(const QString& pingId)
{
    m_state.openPing(pingId);
    DesktopTray::revealCurrent();
}

void NotificationTaps::onPushTap(const QString& kind, const std::optional<QString>& conversationId)
{
    if (conversationId) {
        m_state._clearMsgNotif(*conversationId);
        m_state._openConvoFromNotification(*conversationId);
    } else if (kind == u"security") {
        onSecurityTap();
    } else {
        m_state._onWakeTap(kind == u"call" ? WakeKind::call : WakeKind::message);
    }
}

void NotificationTaps::onRingAction(
    const QString& action, const std::optional<QString>& ringKey, std::optional<qint64> atMs)
{
    if (action == u"lost") {
        auto checking = m_state.account().lostDevice().checkLostQuietly(u"push"_s);
        Q_UNUSED(checking);
        return;
    }
    if (atMs && Clock::instance().nowMs() - *atMs > kRingActionMs) {
        m_state._log(u"call"_s, u"ring_action_stale"_s, Json { { "a", action } });
        return;
    }
    if (action == u"wake" || action == u"wake_end") {
        ringWake(ringKey, action);
        return;
    }
    m_state._ringActionFor(ringKey, u"ring_"_s + action);
}

void NotificationTaps::ringWake(const std::optional<QString>& ringKey, const QString& kind)
{
    m_state._log(u"call"_s, u"ring_wake"_s, Json { { "k", kind }, { "cid", ringKey.has_value() } });
    if (!kind.contains(u"end"))
        m_state.relay()._noteRingWake();
    if (!m_state.connectedMode() || m_state.locked())
        return;
    if (RelayChannel* channel = m_state.relay().channel()) {
        channel->ensureConnected();
        return;
    }
    auto connecting = m_state.relay().connectChannel();
    Q_UNUSED(connecting);
}

} // namespace velkani
