/*
 * Forces a late boot through from a clock callback, and keeps a set of sealed-read reasons to hold
 * back repeats.
 */
#include "app/state/boot/load_guards.h"

#include "app/diag/event_log.h"

namespace velkani {

BootWatchdog::BootWatchdog(std::function<bool()> booted, std::function<void()> boot)
    : m_timer(Clock::instance().schedule(kLimit, [booted = std::move(booted), boot = std::move(boot)] {
          // Asked when the timer fires, not when it is armed.
          if (booted())
              return;
          EventLog::instance().log(u"lifecycle", u"boot_watchdog_fired");
          boot();
      }))
{
}

void SealedReadReporter::report(const QString& why)
{
    if (m_reported.contains(why))
        return;
    m_reported.insert(why);
    EventLog::instance().log(u"media", u"sealed_read_fail", Json { { "why", why } });
}

} // namespace velkani
