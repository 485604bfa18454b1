#pragma once

// What every successful join of the live channel owes: a fixed list of
// refreshes, retries and uploads, each started once per join (held back
// while a call is being set up), and the periodic redrive timer that a join
// replaces and a lost channel stops. Also the three small refreshes only the
// housekeeping starts: the relay's media limit, its front-end addresses and
// the post-quantum key publication. Main thread only.

#include "app/state/relay/call_settle_gate.h"
#include "app/state/sessions/pq_publication.h"

#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

class JoinHousekeeping {
public:
    static constexpr std::chrono::seconds kRedriveEvery { 45 };
    // The relay's limit covers the whole request; this much is its envelope.
    static constexpr qint64 kMediaHeadroom = 65'536;
    static constexpr std::chrono::hours kFrontendsEvery { 6 };
    // A ring wake this recent means a call is still being set up.
    static constexpr std::chrono::seconds kRingWakeWindow { 20 };

    explicit JoinHousekeeping(AppState& state);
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

    QPointer<AppState> m_state;
    CallSettleGate m_gate;
    std::shared_ptr<PqPublication> m_pq = std::make_shared<PqPublication>();
    std::unique_ptr<ScheduledCall> m_redrive;
    std::unique_ptr<ScheduledCall> m_firedRedrive;
    std::optional<qint64> m_mediaMaxBytes;
    std::optional<std::chrono::microseconds> m_frontendsFetchedAt;
};

} // namespace velkani
