#pragma once

// The removal of messages whose lifetime ended: from the database (their
// sealed media files first) and from the conversations in memory, where a
// Focus copy of an expired message goes with it. Run by the store's 20 s
// tick, when the database opens, when the app returns to the foreground and
// when a conversation opens. A failing database query skips the database
// work of that run; memory is still pruned. Main thread only.

#include "app/state/chats/chats_hooks.h"
#include "app/state/common/life_token.h"

#include <qcoro/qcorotask.h>

namespace velkani {

class ExpirySweep {
public:
    ExpirySweep(const ChatListSources& list, const ChatTimerSources& timers, const LifeToken& life)
        : m_list(list), m_timers(timers), m_life(life)
    {
    }

    QCoro::Task<> sweep();
    // Drops the loaded messages with 0 < expiresAt <= nowMs, and their Focus
    // copies; notifies once when any chat changed.
    void pruneInMemory(qint64 nowMs);

private:
    // The rows due at nowMs and their sealed files leave the database.
    QCoro::Task<> purgeStored(qint64 nowMs);

    const ChatListSources& m_list;
    const ChatTimerSources& m_timers;
    const LifeToken& m_life;
};

} // namespace velkani
