#pragma once

// Kit pieces over a real application state in scope (its secure store in
// memory, its database the account's real encrypted one once openStore ran)
// in an offscreen window with the kit's routes at hand.

#include "app/diag/event_log.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/await.h"
#include "tests/support/qt_printers.h"

#include <string>
#include <vector>

namespace velkani::test {

class KitStateTest : public ScreenStoreTest {
protected:
    // Each test starts on an empty log: the log keeps only its newest lines,
    // so a mark into a full one would never see a new entry.
    KitStateTest() { await(EventLog::instance().clear()); }

    // The data of every `cat`/`action` entry logged during the test.
    std::vector<std::string> logged(const QString& cat, const QString& action) const
    {
        std::vector<std::string> found;
        for (const DiagEvent& event : EventLog::instance().events())
            if (event.cat == cat && event.action == action)
                found.push_back(event.data ? event.data->dump() : std::string());
        return found;
    }

    QString shownText(const char* name) const
    {
        QQuickItem* item = visibleNamed(QString::fromUtf8(name));
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }
};

} // namespace velkani::test
