// The state's side of the relay: its one connection, the events of the live
// channel, the join housekeeping and the early inbox.
#include "app/state/app_state.h"

#include "app/data/message_store.h"
#include "app/state/common/relay_url.h"
#include "app/state/relay/join_housekeeping.h"
#include "app/state/relay/relay_events.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {

void AppState::buildRelayFamilies()
{
    // The forwarding methods below use these three pointers without a null check, so this must run
    // before any of them is called.
    m_connection = std::make_unique<RelayConnection>(*this);
    m_housekeeping = std::make_unique<JoinHousekeeping>(*this);
    m_relayEvents = std::make_unique<RelayEvents>(*this);
}

QCoro::Task<> AppState::connectChannel()
{
    auto connecting = m_connection->connectChannel();
    co_await std::move(connecting);
}

QString AppState::_effectiveRelayUrl(const std::optional<QString>& stored)
{
    return RelayUrl::effective(stored);
}

QString AppState::_cellOf(const QString& url)
{
    return RelayUrl::cellOf(url);
}

bool AppState::handshakeRefused(const std::optional<QString>& message)
{
    return RelayUrl::handshakeRefused(message);
}

bool AppState::isValidAccountId(const QString& text)
{
    return RelayUrl::isValidAccountId(text);
}

QCoro::Task<Credentials> AppState::_loginExisting(RelayApi api, const VelkaniIdentity& identity, LoginOptions options)
{
    // Hands back the connection's own task without awaiting it, so the caller waits directly on
    // loginExisting.
    return m_connection->loginExisting(std::move(api), identity, std::move(options));
}

QCoro::Task<> AppState::_checkAccountAfterRefusal()
{
    auto checking = m_connection->checkAccountAfterRefusal();
    co_await std::move(checking);
}

const std::optional<QString>& AppState::relayError() const
{
    return m_connection->relayError();
}

RelayChannel* AppState::channel() const
{
    return m_connection->channel();
}

bool AppState::connecting() const
{
    return m_connection->connecting();
}

bool AppState::relayPinNeeded() const
{
    return m_connection->relayPinNeeded();
}

QCoro::Task<> AppState::_onRelayEvent(RelayEvent event)
{
    auto handling = m_relayEvents->handle(std::move(event));
    co_await std::move(handling);
}

void AppState::_joinHousekeeping()
{
    // Runs the steps at once. JoinHousekeeping::afterJoin is the way that waits for a call's
    // set-up to end.
    m_housekeeping->run();
}

void AppState::_adoptMediaLimit(std::optional<qint64> bytes)
{
    // The housekeeping keeps the limit less a headroom, and ignores a missing limit or one that
    // does not exceed the headroom.
    m_housekeeping->adoptMediaLimit(bytes);
}

QCoro::Task<> AppState::_refreshFrontends()
{
    auto refreshing = m_housekeeping->refreshFrontends();
    co_await std::move(refreshing);
}

std::optional<qint64> AppState::mediaMaxBytes() const
{
    return m_housekeeping->mediaMaxBytes();
}

bool AppState::redriveTimerRunning() const
{
    return m_housekeeping->redriveRunning();
}

void AppState::_noteRingWake()
{
    // Taken from the process clock, the same one JoinHousekeeping::callSettingUp uses to measure
    // how long ago a ring wake came.
    m_ringWakeAtMs = Clock::instance().nowMs();
}

QCoro::Task<> AppState::_drainWhenStoreSettles(Completion opening)
{
    // The wait can outlast the state. After it, self must be checked before the drain, which works
    // on members.
    const QPointer<AppState> self(this);
    auto waiting = opening.wait(kDrainWait);
    const bool settled = co_await std::move(waiting);
    if (!self)
        co_return;
    // An unsettled store is only logged and the drain still starts; the open test given to the
    // inbox then tells it how the store stands.
    if (!settled)
        EventLog::instance().logError(u"drain_store_unsettled", u"TimeoutException");
    auto draining = _drainPreHydrationInbox();
    co_await std::move(draining);
}

QCoro::Task<> AppState::_drainPreHydrationInbox()
{
    // The test is passed as a callable, so the inbox learns whether the store is open at the
    // moment it asks, not when the drain began. It captures this, so the state has to outlive its
    // use.
    auto draining = m_earlyInbox.drain(inboundHandler, [this] { return m_messages->isOpen(); });
    co_await std::move(draining);
}

} // namespace velkani
