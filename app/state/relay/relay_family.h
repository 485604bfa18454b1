#pragma once

// The relay family as the screens and the other families reach it
// (state.relay()): the account's one connection to the relay and its
// sign-in, the handler of the live channel's events, the join housekeeping
// with its call settle gate, and reachability (the link verdict, the power
// snapshot, the link type and the connection banner's diagnosis). Built by
// the state over its hooks when the state is built. Main thread only.

#include "app/net/relay/relay_channel.h"
#include "app/net/transport/reach_probe.h"
#include "app/net/transport/reachability.h"
#include "app/state/common/life_token.h"
#include "app/state/relay/credentials.h"
#include "app/state/relay/join_housekeeping.h"
#include "app/state/relay/link_health.h"
#include "app/state/relay/reach_watch.h"
#include "app/state/relay/relay_connection.h"
#include "app/state/relay/relay_events.h"
#include "app/state/relay/relay_hooks.h"

#include <QString>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class VelkaniIdentity;

class RelayFamily {
public:
    explicit RelayFamily(RelayHooks hooks);
    ~RelayFamily();
    RelayFamily(const RelayFamily&) = delete;
    RelayFamily& operator=(const RelayFamily&) = delete;

    // ---- the connection (relay_connection.h, relay_url.h) ----
    // Opens the account's one relay connection: credentials (stored and
    // checked, a re-login or a first registration), a move to the account's
    // cell, the live channel and its sealed lane. Failures end in the
    // state's relay status and `relayError`.
    QCoro::Task<> connectChannel();
    // The challenge login at `api`; fails with the relay error that stopped it.
    QCoro::Task<Credentials> _loginExisting(RelayApi api, const VelkaniIdentity& identity, LoginOptions options = {});
    QCoro::Task<> _checkAccountAfterRefusal();
    // The sentence for the last relay failure; none when there is nothing to show.
    const std::optional<QString>& relayError() const { return m_connection.relayError(); }
    // The live channel; null while disconnected.
    RelayChannel* channel() const { return m_connection.channel(); }
    bool connecting() const { return m_connection.connecting(); }
    bool relayPinNeeded() const { return m_connection.relayPinNeeded(); }
    bool accountPinSet() const { return m_hooks.account.accountPinSet(); }
    // The connection itself, for the account families: its reset, disposal,
    // the sentence set by onboarding, the identity it derived.
    RelayConnection& connection() { return m_connection; }
    const RelayConnection& connection() const { return m_connection; }

    // ---- the events and the join housekeeping (relay_events.h, join_housekeeping.h) ----
    // Handles one event of the live channel; a message event's
    // acknowledgement is taken over before the first wait.
    QCoro::Task<> _onRelayEvent(RelayEvent event);
    // Starts every step a join owes; returns at once.
    void _joinHousekeeping() { m_housekeeping.run(); }
    void _adoptMediaLimit(std::optional<qint64> bytes) { m_housekeeping.adoptMediaLimit(bytes); }
    QCoro::Task<> _refreshFrontends();
    // The largest media upload the relay accepts; none until announced.
    std::optional<qint64> mediaMaxBytes() const { return m_housekeeping.mediaMaxBytes(); }
    bool redriveTimerRunning() const { return m_housekeeping.redriveRunning(); }
    // A ring wake arrived: housekeeping waits while the call is set up.
    void _noteRingWake();
    // The call it woke for is active or over.
    void _clearRingWake() { m_ringWakeAtMs = 0; }
    qint64 ringWakeAtMs() const { return m_ringWakeAtMs; }
    JoinHousekeeping& housekeeping() { return m_housekeeping; }

    // ---- reachability (link_health.h, reach_watch.h) ----
    QCoro::Task<> _recomputeVerdict();
    NetVerdict netVerdict() const { return m_link.netVerdict(); }
    void refreshPowerInfo(QString why);
    const LinkHealth& linkHealth() const { return m_link; }
    LinkHealth& link() { return m_link; }
    // Whether the link looks metered, handed to held media.
    QCoro::Task<> _refreshLinkType();
    // Diagnoses the connection while connected mode is on and the channel is
    // down, at most once a minute (reach_watch.h); notifies with the verdict.
    QCoro::Task<> probeReachability();
    std::optional<ReachVerdict> reachVerdict() const;
    ReachWatch& reachWatch();

private:
    const RelayHooks m_hooks;
    const LifeToken m_life;
    LinkHealth m_link;
    RelayConnection m_connection;
    JoinHousekeeping m_housekeeping;
    RelayEvents m_events;
    // The connection banner's diagnosis, built on first use.
    std::unique_ptr<ReachWatch> m_reachWatch;
    qint64 m_ringWakeAtMs = 0;
};

} // namespace velkani
