#pragma once

// Children of a test end with it: a test that crashes or is killed leaves
// no daemon or peer program running.

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>

namespace velkani::test {

// Run in the child between fork and exec (async-signal-safe calls only).
inline void endWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

inline void endWithThisProcess(QProcess& child)
{
    child.setChildProcessModifier([] { endWithParent(); });
}

} // namespace velkani::test
