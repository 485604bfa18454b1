#pragma once

// The entry points by which a host's background-task runner wakes the app
// without its window: a scheduled backup when one is due, and the quiet
// check whether this device was reported lost. Each run builds a state of
// its own from the stored settings, unless the window's state runs in this
// process, which then takes the backup over. Nothing on this desktop
// registers them with a runner (the live state's own tick backs up here).

#include "app/util/json.h"

#include <QString>

#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

namespace velkani {

class BackupScheduler {
public:
    BackupScheduler() = delete;

    // The task name of the lost-device check; every other name is a backup.
    static constexpr QStringView kLostTask = u"velkani.lost";
    // The reason the quiet check logs, and the final backup's time budget.
    static constexpr QStringView kLostReason = u"push_headless";
    static constexpr std::chrono::seconds kLostBudget { 120 };

    // A scheduled backup without the window: the due test over the stored
    // plan, places, last run and retry time comes before any heavy loading,
    // so a run that is not due opens neither the identity nor the database.
    // Always true: a failed backup arranges its own retry.
    static QCoro::Task<bool> runHeadless();
    // The lost-device check without the window. Always true.
    static QCoro::Task<bool> runLostHeadless();
};

// What a runner calls with a task's name and its input (not read); always
// answers true, whatever failed.
using BackupTaskHandler = std::function<QCoro::Task<bool>(QString task, Json input)>;
BackupTaskHandler backupCallbackDispatcher();

} // namespace velkani
