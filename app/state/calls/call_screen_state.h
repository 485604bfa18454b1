#pragma once

// What the one-to-one call screen asks of the state besides the engine and
// the call screens' marks (call_screens.h): which in-call tools the user
// keeps on, and the call notes. Main thread only.

#include "app/state/calls/call_notes.h"

#include <QString>

namespace velkani {

struct CallsHooks;

class CallScreenState {
public:
    explicit CallScreenState(const CallsHooks& hooks) : m_hooks(hooks), m_notes(hooks) { }

    // "notes", "transcribe" or "summarize": on unless the user turned it off.
    bool callToolOn(const QString& tool) const;

    CallNotes& notes() { return m_notes; }

private:
    const CallsHooks& m_hooks;
    CallNotes m_notes;
};

} // namespace velkani
