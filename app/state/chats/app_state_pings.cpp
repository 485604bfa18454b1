// Pings and notification taps: the facade over pings.h and notification_taps.h.
#include "app/state/app_state.h"

#include "app/state/chats/notification_taps.h"
#include "app/state/chats/pings.h"

using namespace Qt::StringLiterals;

namespace velkani {

PingList& AppState::pingList() const
{
    // Const readers such as pings and pingById may be the first to need the list, so it is built
    // even from a const call. The cast is there because PingList takes a state it may change.
    if (!m_pings)
        m_pings = std::make_unique<PingList>(const_cast<AppState&>(*this));
    return *m_pings;
}

NotificationTaps& AppState::notificationTaps()
{
    // Built on the first tap or launch check, then shared by the handlers below, so what one of
    // them keeps is there for the next.
    if (!m_taps)
        m_taps = std::make_unique<NotificationTaps>(*this);
    return *m_taps;
}

QCoro::Task<Ping> AppState::addPing(
    Conversation conversation, std::optional<Message> message, QString action, qint64 dueMs, QString name)
{
    // The message is optional and an absent one is passed on as none. The other values are moved
    // because the task may still need them after this call has returned.
    return pingList().add(std::move(conversation), std::move(message), std::move(action), dueMs, std::move(name));
}

QCoro::Task<> AppState::updatePing(Ping ping, QString action, qint64 dueMs, QString name)
{
    return pingList().update(std::move(ping), std::move(action), dueMs, std::move(name));
}

QCoro::Task<> AppState::setPingDone(Ping ping, bool done)
{
    // The ping is passed by value, so the caller's copy does not change with the task; pingById
    // gives the current one.
    return pingList().setDone(std::move(ping), done);
}

QCoro::Task<> AppState::deletePing(Ping ping)
{
    return pingList().remove(std::move(ping));
}

std::optional<Ping> AppState::pingById(const QString& id) const
{
    return pingList().byId(id);
}

const QList<Ping>& AppState::pings() const
{
    // A reference rather than a copy: a caller that must keep the same entries across a co_await
    // or a change of the pings should copy the list first.
    return pingList().all();
}

void AppState::openPing(const QString& id)
{
    pingList().open(id);
}

std::optional<QString> AppState::takeNavToPing()
{
    return pingList().takeOpenRequest();
}

QCoro::Task<> AppState::_loadPings()
{
    // Also builds the list if nothing has asked for it yet, so loading needs no earlier step.
    return pingList().load();
}

QCoro::Task<> AppState::_consumeNotificationLaunch()
{
    return notificationTaps().consumeLaunch();
}

void AppState::_onMissedTap(std::optional<QString> peer)
{
    // The peer may be absent and is passed on unchecked; the handler has to deal with a tap that
    // names nobody.
    notificationTaps().onMissedTap(peer);
}

void AppState::_onSecurityTap()
{
    notificationTaps().onSecurityTap();
}

void AppState::_onPingTap(QString pingId)
{
    notificationTaps().onPingTap(pingId);
}

void AppState::_onPushTap(QString kind, std::optional<QString> conversationId)
{
    notificationTaps().onPushTap(kind, conversationId);
}

void AppState::_onBackgroundRingAction(QString action, std::optional<QString> ringKey, std::optional<qint64> atMs)
{
    // The ring key and the time are each optional and go on as they came, so the handler decides
    // what an action without them means.
    notificationTaps().onRingAction(action, ringKey, atMs);
}

std::optional<QString> AppState::takeNavToCallPeer()
{
    return notificationTaps().takeCallPeer();
}

} // namespace velkani
