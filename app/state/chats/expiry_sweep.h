#pragma once

// The removal of messages whose lifetime ended: from the database (their
// sealed media files first) and from the conversations in memory, where a
// Focus copy of an expired message goes with it. Run by the store's 20 s
// tick, when the database opens, when the app returns to the foreground and
// when a conversation opens. A failing database query skips the database
// work of that run; memory is still pruned. Main thread only.

#include <QPointer>

#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

class ExpirySweep {
public:
    explicit ExpirySweep(AppState& state) : m_state(&state) { }

    QCoro::Task<> sweep();
    // Drops the loaded messages with 0 < expiresAt <= nowMs, and their Focus
    // copies; notifies once when any chat changed.
    void pruneInMemory(qint64 nowMs);

private:
    // The rows due at nowMs and their sealed files leave the database.
    QCoro::Task<> purgeStored(qint64 nowMs);

    QPointer<AppState> m_state;
};

} // namespace velkani
