#pragma once

// A lockout countdown's beat: while the lockout lasts, its view rebuilds once
// a second, and once more as it ends.

#include "app/util/clock.h"

#include <functional>
#include <memory>

namespace velkani {

class LockoutTicker {
public:
    // Replaces any running beat. `left` answers the milliseconds left.
    void arm(std::function<qint64()> left, std::function<void()> tick);

private:
    std::unique_ptr<ScheduledCall> m_call;
};

} // namespace velkani
