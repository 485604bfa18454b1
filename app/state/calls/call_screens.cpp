/*
 * Changes marks that live elsewhere, reached as references through the hooks, and tells listeners
 * afterwards.
 */
#include "app/state/calls/call_screens.h"

#include "app/l10n/lang.h"
#include "app/state/common/state_log.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

void CallScreens::setCallMinimized(bool minimized)
{
    bool& kept = m_hooks.callMinimized();
    // Setting the same value again neither logs nor notifies.
    if (kept == minimized)
        return;
    // A desktop never reports itself locked, so minimising needs no unlock.
    kept = minimized;
    logState(u"call", u"surface", Json { { "e", minimized ? "minimize" : "restore" } });
    m_hooks.notify();
}

void CallScreens::minimizeGroupCall()
{
    if (!m_hooks.groupCallActive())
        return;
    m_hooks.groupCallMinimized() = true;
    logState(u"gcall", u"minimized");
    m_hooks.notify();
}

void CallScreens::groupCallScreenMounted(bool mounted)
{
    int& screens = m_hooks.groupCallScreens();
    // An unmount at 0 stays at 0 and a mount at 99 stays at 99, so unpaired calls cannot push the
    // count out of range.
    screens = std::clamp(screens + (mounted ? 1 : -1), 0, kMaxGroupCallScreens);
    if (mounted)
        m_hooks.groupCallMinimized() = false;
    m_hooks.notifySoon();
}

QString CallScreens::groupCallName() const
{
    const std::optional<QString> groupId = m_hooks.currentGroupCall();
    const std::optional<QString> name = groupId ? m_hooks.groupName(*groupId) : std::nullopt;
    // An empty conversation name falls back just as a missing one does.
    return name && !name->isEmpty() ? *name : tx(u"Group"_s);
}

} // namespace velkani
