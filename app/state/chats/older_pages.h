#pragma once

// OlderPages: the message list's paging into history. A conversation shows
// its newest messages first; scrolling towards the oldest loaded one asks
// for the page before it, one page at a time for the whole state, until
// the store has nothing older.

#include <QString>

#include <functional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

class OlderPages {
public:
    // `notify` tells the state's listeners that messages came.
    OlderPages(AppState& state, std::function<void()> notify) : m_state(state), m_notify(std::move(notify)) { }

    // Loads the page of messages before the conversation's first loaded
    // one (in the current message order) and puts it in front; marks the
    // history complete when the page came short. Answers 0 at once when
    // the history is complete, nothing is loaded, no database is open or a
    // page (of any conversation) is still loading. A store failure clears
    // the loading mark and propagates.
    QCoro::Task<int> loadOlder(QString contactId);

private:
    AppState& m_state;
    std::function<void()> m_notify;
    bool m_loading = false;
};

} // namespace velkani
