/*
 * Treats an in-call tool as on unless the off list names it.
 */
#include "app/state/calls/call_screen_state.h"

#include "app/state/calls/calls_hooks.h"

namespace velkani {

bool CallScreenState::callToolOn(const QString& tool) const
{
    return !m_hooks.callToolsOff().contains(tool);
}

} // namespace velkani
