#pragma once

// Kit pieces over a real application state in scope (its secure store in
// memory, its database the account's real encrypted one once openStore ran)
// in an offscreen window with the kit's routes at hand.

#include "app/diag/event_log.h"
#include "tests/screens/screen_store_fixture.h"

#include <ostream>
#include <string>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace velkani::test {

class KitStateTest : public ScreenStoreTest {
protected:
    // The data of every `cat`/`action` entry logged since the fixture was made.
    std::vector<std::string> logged(const QString& cat, const QString& action) const
    {
        std::vector<std::string> found;
        const auto events = EventLog::instance().events();
        for (size_t i = m_logMark; i < events.size(); ++i)
            if (events[i].cat == cat && events[i].action == action)
                found.push_back(events[i].data ? events[i].data->dump() : std::string());
        return found;
    }

    QString shownText(const char* name) const
    {
        QQuickItem* item = visibleNamed(QString::fromUtf8(name));
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }

private:
    size_t m_logMark = EventLog::instance().events().size();
};

} // namespace velkani::test
