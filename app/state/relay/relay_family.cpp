/*
 * Joins the parts of the relay connection behind one object and keeps reachability up to date.
 * Most calls pass straight to the connection, the event handler, the housekeeping or the link
 * health, which share the hooks held here. The work done here itself is reachability: it waits for
 * a reading, checks that the family still exists, then hands on the result.
 */
#include "app/state/relay/relay_family.h"

#include "app/state/common/state_log.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Offline is the fallback after the switch, so the function returns a name on every path.
QString reachVerdictName(ReachVerdict verdict)
{
    switch (verdict) {
    case ReachVerdict::relayOk:
        return u"relay_ok"_s;
    case ReachVerdict::relayDown:
        return u"relay_down"_s;
    case ReachVerdict::likelyBlocked:
        return u"likely_blocked"_s;
    case ReachVerdict::offline:
        break;
    }
    return u"offline"_s;
}

} // namespace

// Members are built in the order they are declared, so m_hooks is filled before the parts that
// take references to it and destroyed after them. Keep it first.
RelayFamily::RelayFamily(RelayHooks hooks)
    : m_hooks(std::move(hooks)), m_link(m_hooks.notify), m_connection(m_hooks, *this), m_housekeeping(m_hooks, *this),
      m_events(m_hooks, *this)
{
}

RelayFamily::~RelayFamily() = default;

QCoro::Task<> RelayFamily::connectChannel()
{
    auto connecting = m_connection.connectChannel();
    co_await std::move(connecting);
}

QCoro::Task<Credentials> RelayFamily::_loginExisting(
    RelayApi api, const VelkaniIdentity& identity, LoginOptions options)
{
    // Returns the connection's task itself, with no coroutine of its own in between that would
    // hold the identity reference across a wait.
    return m_connection.loginExisting(std::move(api), identity, std::move(options));
}

QCoro::Task<> RelayFamily::_checkAccountAfterRefusal()
{
    auto checking = m_connection.checkAccountAfterRefusal();
    co_await std::move(checking);
}

// Tasks start at once, so this call runs through handle() and message() up to the deferral of the
// acknowledgement before the caller gets control back.
QCoro::Task<> RelayFamily::_onRelayEvent(RelayEvent event)
{
    auto handling = m_events.handle(std::move(event));
    co_await std::move(handling);
}

QCoro::Task<> RelayFamily::_refreshFrontends()
{
    auto refreshing = m_housekeeping.refreshFrontends();
    co_await std::move(refreshing);
}

void RelayFamily::_noteRingWake()
{
    m_ringWakeAtMs = Clock::instance().nowMs();
}

QCoro::Task<> RelayFamily::_recomputeVerdict()
{
    const LifeToken::Watch life = m_life.watch();
    const bool up = co_await Reachability::hasInterface();
    if (life.gone())
        co_return;
    // The live flag is read after the wait, so a join or loss that happened meanwhile counts.
    m_link.applyVerdict(Reachability::instance().verdict(m_hooks.channelLive(), up));
}

void RelayFamily::refreshPowerInfo(QString why)
{
    m_link.refreshPowerInfo(why, m_hooks.link.lowPower(), m_hooks.link.readPowerInfo());
}

QCoro::Task<> RelayFamily::_refreshLinkType()
{
    const LifeToken::Watch life = m_life.watch();
    auto reading = m_hooks.link.readMetered();
    const bool metered = co_await std::move(reading);
    if (life.gone())
        co_return;
    auto noting = m_hooks.link.noteLinkType(metered);
    co_await std::move(noting);
}

ReachWatch& RelayFamily::reachWatch()
{
    if (!m_reachWatch)
        m_reachWatch = std::make_unique<ReachWatch>();
    return *m_reachWatch;
}

std::optional<ReachVerdict> RelayFamily::reachVerdict() const
{
    // Asking for the verdict does not build the watch; before the first probe there is simply
    // none.
    return m_reachWatch ? m_reachWatch->verdict() : std::nullopt;
}

QCoro::Task<> RelayFamily::probeReachability()
{
    if (!m_hooks.link.connectedMode() || m_hooks.channelLive())
        co_return;
    const LifeToken::Watch life = m_life.watch();
    auto probing = reachWatch().probe(m_hooks.account.relayBaseUrl());
    const bool changed = co_await std::move(probing);
    if (!changed || life.gone())
        co_return;
    // The dereference relies on a changed probe having left a verdict.
    logState(u"net", u"reach_verdict", Json { { "v", reachVerdictName(*m_reachWatch->verdict()) } });
    m_hooks.notify();
}

} // namespace velkani
