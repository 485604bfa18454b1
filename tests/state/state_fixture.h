#pragma once

// Application-state tests: a private application-support folder, the secure
// store in memory, and the event log read from a mark on.

#include "app/data/db/db_thread.h"
#include "app/data/secure_backend.h"
#include "app/diag/event_log.h"
#include "tests/net/net_fixture.h"
#include "tests/support/await.h"
#include "tests/support/memory_secure_backend.h"
#include "tests/support/qt_printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velkani::test {

// Set up in the constructor, so members of derived fixtures already see the
// private folder and the store in memory.
class StateTest : public ::testing::Test {
protected:
    StateTest()
    {
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        SecureBackend::setInstance(&m_backend);
        m_mark = logMark();
    }
    // A state gone may have left work that writes in its folder: the event
    // log's session file still being opened, a store still opening or a
    // connection's close posted as the events run. It ends before the
    // folder is removed; the database thread last, as awaiting runs events.
    ~StateTest() override
    {
        await(EventLog::instance().settled());
        databaseThread().drain();
        SecureBackend::setInstance(nullptr);
    }
    void SetUp() override { ASSERT_TRUE(m_home.isValid()); }

    // Data of each `cat`/`action` event since the test began, as JSON text.
    std::vector<std::string> logged(const QString& cat, QStringView action) const
    {
        return loggedData(cat, action, m_mark);
    }

    size_t count(const QString& cat, QStringView action) const
    {
        size_t n = 0;
        for (const DiagEvent& e : eventsOf(cat, m_mark))
            n += e.action == action ? 1 : 0;
        return n;
    }

    QTemporaryDir m_home;
    MemorySecureBackend m_backend;
    size_t m_mark = 0;
};

} // namespace velkani::test
