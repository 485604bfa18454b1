#pragma once

// A private application-support folder for each test and a mark in the
// event log, so each test sees only the events it caused.

#include "app/diag/event_log.h"
#include "tests/support/qt_printers.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velkani::test {

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        m_mark = EventLog::instance().events().size();
    }

    QString appSupport() const { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

    std::vector<DiagEvent> eventsSince(QStringView cat) const
    {
        std::vector<DiagEvent> found;
        const auto all = EventLog::instance().events();
        for (size_t i = m_mark; i < all.size(); ++i)
            if (all[i].cat == cat)
                found.push_back(all[i]);
        return found;
    }

    QTemporaryDir m_home;
    size_t m_mark = 0;
};

} // namespace velkani::test
