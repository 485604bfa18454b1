#pragma once

// The state as a coroutine of one of its families holds it across waits:
// weakly, so that a restart may drop it meanwhile, and the coroutine then
// ends at its next step by StateGone.

#include "app/state/common/life_token.h"

#include <QPointer>

namespace velkani {

class AppState;

inline AppState& alive(const QPointer<AppState>& state)
{
    if (!state)
        throw StateGone();
    return *state;
}

} // namespace velkani
