#pragma once

// Resident memory of a process, from /proc/<pid>/status (Linux).

#include "tests/support/sanitized_build.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace velkani::test {

// With AddressSanitizer (kAddressSanitized), shadow memory, allocator and
// quarantine of freed blocks add to the resident memory of every program of
// the build, so a bound on it holds only over the program's idle size.

// Bytes resident for `pid` ("self" when 0); -1 when the status cannot be read.
inline qint64 residentBytes(qint64 pid = 0)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid == 0 ? QStringLiteral("self") : QString::number(pid)));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.sliced(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

} // namespace velkani::test
