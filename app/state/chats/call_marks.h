#pragma once

// The call log as the home shell marks it: whether a missed call came after
// the calls were last seen, marking them seen (saved), and adding an entry
// (in memory at once, newest first, and to the database in the background,
// whose row id it then takes). Main thread only.

#include "app/models/call_log_entry.h"
#include "app/state/chats/chats_hooks.h"
#include "app/state/common/life_token.h"

#include <qcoro/qcorotask.h>

namespace velkani {

class CallMarks {
public:
    // `life` is the family's: the background store stops once it ends.
    CallMarks(const ChatHomeSources& sources, const LifeToken& life);

    // Any missed call newer than the seen time.
    bool hasUnseenMissed() const;
    // The newest call's time becomes the seen time, saved and notified when it changed.
    void markSeen();
    // Notified once.
    void add(CallLogEntry entry);

private:
    QCoro::Task<> storeRow(CallLogEntry entry);

    const ChatHomeSources& m_sources;
    const LifeToken& m_life;
};

} // namespace velkani
