/*
 * Runs work at once, or parks it in a list where each entry polls for itself until the set-up ends
 * or the longest wait is reached.
 */
#include "app/state/relay/call_settle_gate.h"

namespace velkani {

void CallSettleGate::after(const QString& what, std::function<void()> work)
{
    if (!m_settingUp()) {
        work();
        return;
    }
    m_log(QStringLiteral("housekeeping_held"), what, -1);
    // List iterators stay valid while other entries come and go, so each poll can capture its own.
    m_held.push_back(Held { what, Clock::instance().nowMs(), std::move(work), nullptr });
    const auto held = std::prev(m_held.end());
    held->poll = Clock::instance().schedule(kPoll, [this, held] { check(held); });
}

void CallSettleGate::check(std::list<Held>::iterator held)
{
    // The call that runs now stays alive until the next one has fired.
    m_fired = std::move(held->poll);
    const qint64 waited = Clock::instance().nowMs() - held->since;
    if (m_settingUp() && waited < kMaxWait.count()) {
        held->poll = Clock::instance().schedule(kPoll, [this, held] { check(held); });
        return;
    }
    // The entry leaves the list before its work runs, so the work may itself call after.
    Held done = std::move(*held);
    m_held.erase(held);
    m_log(QStringLiteral("housekeeping_run"), done.what, waited);
    done.work();
}

} // namespace velkani
