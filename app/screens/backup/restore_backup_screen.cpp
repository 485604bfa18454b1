/*
 * Both ways off the page share one coroutine, which clears the restore offer, marks the notice
 * when starting fresh, and only then emits `finished`.
 */
#include "app/screens/backup/restore_backup_screen.h"

#include "app/state/account/account_family.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"

#include <QPointer>

namespace velkani {

void RestoreBackupController::startFresh()
{
    if (!m_busy)
        runFinish(true);
}

void RestoreBackupController::continueToChats()
{
    if (!m_busy)
        runFinish(false);
}

QCoro::Task<> RestoreBackupController::runFinish(bool fresh)
{
    QPointer<RestoreBackupController> self = this;
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    m_busy = true;
    Q_EMIT changed();
    auto dropping = state->account().setRestoreOfferDue(false);
    co_await std::move(dropping);
    if (fresh) {
        auto marking = state->account().markPostRestoreNotice();
        co_await std::move(marking);
    }
    // The controller may be destroyed while the account calls are awaited, so no member is touched
    // before this check.
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT changed();
    Q_EMIT finished();
}

} // namespace velkani
