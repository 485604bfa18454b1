// The message action and peer control families, built on first use.
#include "app/state/app_state.h"

#include "app/state/message_action_families.h"

namespace velkani {

MessageActionFamilies& AppState::actions()
{
    if (!m_actions)
        m_actions = std::make_unique<MessageActionFamilies>(*this);
    return *m_actions;
}

} // namespace velkani
