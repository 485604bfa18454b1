#pragma once

// A fresh event log in a temporary application-support folder, on the manual
// clock, with local time pinned to UTC.

#include "app/diag/event_log.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"
#include "tests/support/qt_printers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>
#include <ostream>

namespace velkani::test {

// 2026-10-22T10:46:52Z
inline constexpr std::chrono::microseconds kDiagStart { 1792666012000000 };

inline QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

inline void writeText(const QString& path, const QString& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text.toUtf8());
}

class DiagTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qputenv("TZ", "UTC");
        tzset();
    }

    // Lets the 2 s flush timer fire and waits for the file queue.
    void flushToDisk(EventLog& target)
    {
        clock.advance(std::chrono::seconds(2));
        await(target.settled());
    }

    ManualClock clock { kDiagStart }; // declared first: it outlives every timer handle
    QTemporaryDir tmp;
};

} // namespace velkani::test
