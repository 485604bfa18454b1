// The storage sheet behind the state's facade (storage_maintenance.h).
#include "app/state/app_state.h"

#include "app/data/message_store.h"
#include "app/state/prefs/storage_maintenance.h"

#include <QPointer>

namespace velkani {

// Returns the maintenance task itself; this function is no coroutine and does nothing after the
// task ends.
QCoro::Task<std::vector<std::pair<QString, qint64>>> AppState::storageBreakdown()
{
    return StorageMaintenance::breakdown(*m_messages);
}

QCoro::Task<QString> AppState::checkDatabase()
{
    return m_messages->quickCheck();
}

QCoro::Task<bool> AppState::compactDatabase()
{
    // The state may be gone when compacting ends. While it lives, listeners are told whether or
    // not it succeeded.
    const QPointer<AppState> self(this);
    auto compacting = StorageMaintenance::compact(*m_messages);
    const bool ok = co_await std::move(compacting);
    if (self)
        self->notifyListeners();
    co_return ok;
}

// The clearing itself has no wait: it runs to its end on the calling thread.
QCoro::Task<qint64> AppState::clearTemporary()
{
    const qint64 freed = StorageMaintenance::clearTemporary();
    notifyListeners();
    co_return freed;
}

} // namespace velkani
