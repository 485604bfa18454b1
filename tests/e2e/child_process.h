#pragma once

// Children of a test end with it: a test that crashes or is killed leaves
// no daemon or peer program running.

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>

namespace velkani::test {

inline void endWithThisProcess(QProcess& child)
{
    child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

} // namespace velkani::test
