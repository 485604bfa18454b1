#pragma once

// What every successful join of the live channel owes: a fixed list of
// refreshes, retries and uploads, each started once per join (held back
// while a call is being set up), and the periodic redrive timer that a join
// replaces and a lost channel stops. Also the three small refreshes only the
// housekeeping starts: the relay's media limit, its front-end addresses and
// the post-quantum key publication. Part of the relay family, over its
// hooks. Main thread only.

#include "app/state/common/life_token.h"
#include "app/state/relay/call_settle_gate.h"
#include "app/state/relay/relay_hooks.h"
#include "app/state/sessions/pq_publication.h"

#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class RelayFamily;

class JoinHousekeeping {
public:
    static constexpr std::chrono::seconds kRedriveEvery { 45 };
    // The relay's limit covers the whole request; this much is its envelope.
    static constexpr qint64 kMediaHeadroom = 65'536;
    static constexpr std::chrono::hours kFrontendsEvery { 6 };
    // A ring wake this recent means a call is still being set up.
    static constexpr std::chrono::seconds kRingWakeWindow { 20 };

    JoinHousekeeping(const RelayHooks& hooks, RelayFamily& family);
    // A publication still running uploads nothing for a state that is gone.
    ~JoinHousekeeping();

    // The housekeeping of one join, once no call is being set up.
    void afterJoin();
    // Starts every step now.
    void run();
    void stopRedrive();
    // The state shut down: the redrive and the key publication end.
    void stop();
    bool redriveRunning() const { return m_redrive != nullptr; }

    void adoptMediaLimit(std::optional<qint64> bytes);
    std::optional<qint64> mediaMaxBytes() const { return m_mediaMaxBytes; }
    QCoro::Task<> refreshFrontends();
    const CallSettleGate& gate() const { return m_gate; }

private:
    bool callSettingUp() const;
    void armRedrive();
    void redrive();
    QCoro::Task<> publishPqPrekey();

    const LifeToken m_life;
    const RelayHooks& m_hooks;
    const JoinSteps& m_steps;
    RelayFamily& m_family;
    CallSettleGate m_gate;
    std::shared_ptr<PqPublication> m_pq = std::make_shared<PqPublication>();
    std::unique_ptr<ScheduledCall> m_redrive;
    std::unique_ptr<ScheduledCall> m_firedRedrive;
    std::optional<qint64> m_mediaMaxBytes;
    std::optional<std::chrono::microseconds> m_frontendsFetchedAt;
};

} // namespace velkani
