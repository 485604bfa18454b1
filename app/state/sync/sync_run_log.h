#pragma once

// What the device-sync runs share: their log category and the way a run is
// started and left to go on by itself, its failure logged rather than lost.

#include "app/diag/event_log.h"
#include "app/state/common/life_token.h"
#include "app/state/common/state_log.h"
#include "app/util/json.h"

#include <QStringView>

#include <qcoro/qcorotask.h>

namespace velkani::sync_run {

inline void log(QStringView action, Json data = Json::object())
{
    logState(u"sync", action, std::move(data));
}

inline QCoro::Task<> detached(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const StateGone&) {
    } catch (const std::exception& error) {
        log(u"run_error", Json { { "err", EventLog::errorType(error) } });
    }
}

inline void start(QCoro::Task<> task)
{
    auto running = detached(std::move(task));
    Q_UNUSED(running);
}

} // namespace velkani::sync_run
