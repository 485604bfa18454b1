#pragma once

// Holds work back while a call is being set up, so a join's housekeeping
// does not compete with a ringing or connecting call: it checks every
// kPoll and runs the work as soon as the set-up is over, or after kMaxWait
// at the latest. Times come from the process clock. Main thread only.

#include "app/util/clock.h"

#include <QString>

#include <chrono>
#include <functional>
#include <list>
#include <memory>

namespace velkani {

class CallSettleGate {
public:
    static constexpr std::chrono::milliseconds kPoll { 250 };
    // A ring's set-up rarely takes longer; the work must not wait for a whole call.
    static constexpr std::chrono::milliseconds kMaxWait { 15'000 };

    using SettingUp = std::function<bool()>;
    using Log = std::function<void(const QString& action, const QString& what, qint64 ms)>;

    CallSettleGate(SettingUp settingUp, Log log) : m_settingUp(std::move(settingUp)), m_log(std::move(log)) { }

    // Runs `work` now unless a call is being set up; then once it is over.
    void after(const QString& what, std::function<void()> work);
    // Works held back at the moment.
    size_t held() const { return m_held.size(); }

private:
    struct Held {
        QString what;
        qint64 since = 0;
        std::function<void()> work;
        std::unique_ptr<ScheduledCall> poll;
    };
    void check(std::list<Held>::iterator held);

    SettingUp m_settingUp;
    Log m_log;
    std::list<Held> m_held;
    std::unique_ptr<ScheduledCall> m_fired;
};

} // namespace velkani
