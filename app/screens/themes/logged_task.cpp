/*
 * Awaits a change and logs a std::exception it throws; both arguments come by value, so the
 * coroutine owns them while it is suspended.
 */
#include "app/screens/themes/logged_task.h"

#include "app/diag/event_log.h"

#include <exception>

namespace velkani {

QCoro::Task<> runLogged(QCoro::Task<> change, QString action)
{
    try {
        co_await std::move(change);
    } catch (const std::exception& error) {
        EventLog::instance().logError(action, error);
    }
}

} // namespace velkani
