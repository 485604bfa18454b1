#pragma once

// What the settings load installs so that a bad start stays visible and
// bounded: the boot watchdog, which lets the first screen appear even when a
// step of the load hangs, and the reporter of sealed files that could not be
// read, which logs each reason once per run.

#include "app/util/clock.h"

#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace velkani {

class BootWatchdog {
public:
    static constexpr std::chrono::milliseconds kLimit { 8000 };

    // After kLimit on the process clock, while `booted` still answers false,
    // logs "lifecycle"/"boot_watchdog_fired" and runs `boot`. Dropping the
    // watchdog cancels it.
    BootWatchdog(std::function<bool()> booted, std::function<void()> boot);

private:
    std::unique_ptr<ScheduledCall> m_timer;
};

class SealedReadReporter {
public:
    // Logs "media"/"sealed_read_fail" {why} the first time `why` is seen.
    void report(const QString& why);
    const QSet<QString>& reported() const { return m_reported; }

private:
    QSet<QString> m_reported;
};

} // namespace velkani
