#pragma once

// The process's peak resident memory (VmHWM) and its reset, for benchmarks
// that report how much memory a run needed beyond what it started with.

#include <QByteArray>
#include <QFile>

namespace velkani::bench {

inline qint64 peakResidentNow()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.sliced(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

inline void restartPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace velkani::bench
