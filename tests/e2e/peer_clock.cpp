/*
 * Builds one clock over the instance found at the first call, then installs it; an unset variable
 * moves it by zero.
 */
#include "tests/e2e/peer_clock.h"

#include <QtGlobal>

namespace velkani::test {

MovedClock& peerClock()
{
    static MovedClock clock = [] {
        MovedClock made(Clock::instance());
        made.advance(std::chrono::milliseconds(qEnvironmentVariableIntValue(kPeerClockAheadEnv)));
        return made;
    }();
    static const bool installed = (Clock::setInstance(&clock), true);
    Q_UNUSED(installed);
    return clock;
}

} // namespace velkani::test
