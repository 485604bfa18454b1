#pragma once

// A secure store test over a ProbeBackend installed as the process's
// storage, with the account slot of the test's choosing and a view of what
// the event log recorded.

#include "app/data/account_slots.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "tests/data/probe_backend.h"
#include "tests/support/await.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <ostream>

namespace velkani::test {

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SecureBackend::setInstance(&backend);
        useSlot(QString());
        m_logMark = EventLog::instance().events().size();
    }
    void TearDown() override
    {
        backend.release(); // lets a held priming finish instead of leaking
        SecureBackend::setInstance(nullptr);
    }

    // Makes `slot` the current slot ("out" signs out), then empties the
    // backend and its counters.
    void useSlot(const QString& slot)
    {
        const bool out = slot == AccountSlots::kSignedOutSlot;
        backend.entries()[QStringLiteral("flv:beta:g:active_slot")] = out ? QString() : slot;
        backend.entries()[QStringLiteral("flv:beta:g:signed_in")] = out ? QStringLiteral("0") : QStringLiteral("1");
        await(AccountSlots::load());
        ASSERT_EQ(AccountSlots::current(), slot);
        backend.entries().clear();
        backend.reads = backend.writes = backend.removes = backend.readAlls = 0;
    }

    std::optional<QString> stored(const QString& key)
    {
        auto it = backend.entries().find(key);
        return it == backend.entries().end() ? std::nullopt : std::optional<QString>(it->second);
    }

    // "[cat] action  {data}" of every event since the fixture started.
    QStringList loggedSince()
    {
        QStringList lines;
        const auto events = EventLog::instance().events();
        for (size_t i = m_logMark; i < events.size(); ++i) {
            const QString line = events[i].line();
            lines.append(line.mid(line.indexOf(u"  ") + 2));
        }
        return lines;
    }

    ProbeBackend backend;

private:
    size_t m_logMark = 0;
};

} // namespace velkani::test
