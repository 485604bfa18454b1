// The state's time-driven features: the expiry sweep and the chats'
// disappearing timers, each the work of its own class (expiry_sweep.h,
// disappearing_timers.h).
#include "app/state/app_state.h"

#include "app/data/secure_store.h"
#include "app/state/chats/disappearing_timers.h"
#include "app/state/chats/expiry_sweep.h"
#include "app/state/groups/groups_family.h"

namespace velkani {

ExpirySweep& AppState::expirySweep()
{
    // One sweep object serves both the stored sweep and the pruning in memory, and is built by
    // whichever comes first.
    if (!m_expirySweep)
        m_expirySweep = std::make_unique<ExpirySweep>(*this);
    return *m_expirySweep;
}

DisappearingTimers& AppState::disappearingTimers()
{
    if (!m_disappearingTimers) {
        // The timers report a failure as a sentence, which is shown as the groups' operation
        // error. groups() is called only when a sentence arrives, not while the timers are being
        // built.
        m_disappearingTimers = std::make_unique<DisappearingTimers>(
            *this, [this](QString sentence) { groups().setGroupOpError(std::move(sentence)); });
    }
    return *m_disappearingTimers;
}

QCoro::Task<> AppState::_sweepExpiredMessages()
{
    return expirySweep().sweep();
}

void AppState::_pruneExpiredInMemory(qint64 nowMs)
{
    // Works at once and with the caller's time, while the sweep above is a task to be awaited.
    expirySweep().pruneInMemory(nowMs);
}

QCoro::Task<> AppState::setDisappearing(Conversation conversation, qint64 seconds)
{
    return disappearingTimers().set(std::move(conversation), seconds);
}

QCoro::Task<std::map<QString, qint64>> AppState::_loadDisappearingMap()
{
    // The local copy of the store pointer serves the rest of the coroutine, so no member of the
    // state is used after the suspension.
    const auto store = m_store;
    std::optional<QString> text;
    try {
        text = co_await store->readDisappearing();
    } catch (const std::exception&) {
        // Unreadable: no timers.
    }
    // After a failed read the text is still none, and parse gets the same input as when nothing is
    // stored.
    co_return DisappearingTimers::parse(text);
}

} // namespace velkani
