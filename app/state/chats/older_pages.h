#pragma once

// OlderPages: the message list's paging into history. A conversation shows
// its newest messages first; scrolling towards the oldest loaded one asks
// for the page before it, one page at a time for the whole state, until
// the store has nothing older. A long chat's list lets the pages it
// scrolled far from go again, so memory follows what is on screen.

#include "app/state/chats/chats_hooks.h"
#include "app/state/common/life_token.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace velkani {

class OlderPages {
public:
    // `life` is the family's, which holds the pages.
    OlderPages(const ChatListSources& sources, const LifeToken& life) : m_sources(sources), m_life(life) { }

    // Loads the page of messages before the conversation's first loaded
    // one (in the current message order) and puts it in front; marks the
    // history complete when the page came short. Answers 0 at once when
    // the history is complete, nothing is loaded, no database is open or a
    // page (of any conversation) is still loading. A store failure clears
    // the loading mark and propagates.
    QCoro::Task<int> loadOlder(QString contactId);
    // Lets go of the conversation's loaded messages before its newest
    // `keep`: the history is incomplete again, and pages load them anew.
    // Not while a page loads, whose cursor is the first message. How many
    // went; notifies when any did.
    int dropOlder(const QString& contactId, int keep);

private:
    const ChatListSources& m_sources;
    const LifeToken& m_life;
    bool m_loading = false;
};

} // namespace velkani
