/*
 * Awaits a save it owns and logs its exception, so callers need no handling of their own.
 */
#include "app/screens/settings/setting_save.h"

#include "app/diag/event_log.h"

namespace velkani {

QCoro::Task<> awaitSettingSave(QCoro::Task<> save, QString what)
{
    try {
        co_await std::move(save);
    } catch (const std::exception& error) {
        EventLog::instance().logError(what, error);
    }
}

} // namespace velkani
