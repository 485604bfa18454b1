#include "app/state/calls/call_screen_state.h"

#include "app/diag/event_log.h"
#include "app/state/calls/calls_hooks.h"

namespace velkani {

void CallScreenState::setCallMinimized(bool minimized)
{
    if (m_hooks.callMinimized() == minimized)
        return;
    m_hooks.storeCallMinimized(minimized);
    EventLog::instance().log(u"call", u"surface", Json { { "e", minimized ? "minimize" : "restore" } });
    m_hooks.notify();
}

bool CallScreenState::callToolOn(const QString& tool) const
{
    return !m_hooks.callToolsOff().contains(tool);
}

} // namespace velkani
