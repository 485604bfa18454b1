#pragma once

// Why the relay cannot be reached, as well as the app can tell: the kinds of
// recent connection failures, whether a fallback address got past a failing
// resolver, and whether any network interface is up.

#include <QString>

#include <qcoro/qcorotask.h>

#include <deque>

namespace velkani {

enum class FailKind { timeout, dns, reset, other };
enum class NetVerdict { healthy, offline, interfered, unreachable };

class Reachability {
public:
    static Reachability& instance();

    static FailKind classify(const QString& text);
    void noteFailure(const QString& text);
    void noteJoined();
    void noteDnsBypassWin() { m_dnsBypassWin = true; }
    NetVerdict verdict(bool joined, bool interfaceUp) const;

    const std::deque<FailKind>& history() const { return m_history; }
    bool dnsBypassWin() const { return m_dnsBypassWin; }

    // Some non-loopback interface has an address. A listing failure is
    // logged and read as an interface being there.
    static QCoro::Task<bool> hasInterface();

private:
    std::deque<FailKind> m_history;
    bool m_dnsBypassWin = false;
};

} // namespace velkani
