#pragma once

// PinLimiter: the count of wrong app PINs and the lockout that follows them.
// From the third consecutive failure on, every failure locks PIN entry for a
// time that doubles from 30 minutes up to 24 hours. A lockout is held
// against both the wall clock and a process-wide monotonic stopwatch, so
// moving the system clock does not shorten it within a run; after a restart
// only the stored wall-clock end applies, corrected for clocks set back.
//
// Its stored record ("velkani.app_pin_fail") is {"n":n,"until":until,
// "seen":seen}, keys in this order, integers. Times are wall-clock
// milliseconds since the Unix epoch, passed in by the caller. Main thread
// only.

#include <QString>

#include <optional>

namespace velkani {

class PinLimiter {
public:
    PinLimiter() = default;

    // A malformed or missing record gives a fresh limiter. Numbers that are
    // reals are truncated, other values read as 0, negatives become 0.
    static PinLimiter decode(const std::optional<QString>& text);
    QString encode() const;

    // Notes the wall clock; true when it went back since the last time seen,
    // in which case the lockout end moves so its remaining time stays.
    bool observe(qint64 now);
    void fail(qint64 now);
    // Clears the failures and the lockout.
    void reset();
    // Lockout left: the larger of the wall-clock and the monotonic remainder.
    qint64 remainingMs(qint64 now);

    // Seconds of lockout after the `failures`-th consecutive failure.
    static qint64 lockoutSecondsFor(qint64 failures);
    // Milliseconds of the process-wide stopwatch, started on first use.
    static qint64 monotonic();

    // Failures since the last reset.
    qint64 n() const { return m_n; }
    // Wall-clock end of the lockout; 0 for none.
    qint64 until() const { return m_until; }
    // The latest wall-clock time seen.
    qint64 seen() const { return m_seen; }
    // End of the lockout on monotonic(); 0 for none; never stored.
    qint64 mono() const { return m_mono; }

private:
    qint64 m_n = 0;
    qint64 m_until = 0;
    qint64 m_seen = 0;
    qint64 m_mono = 0;
};

} // namespace velkani
