/*
 * Moves the one signal connection from the old controller to the new, then rebuilds at once.
 */
#include "app/screens/conversation/conversation_follower.h"

namespace velkani {

void ConversationFollower::setController(ConversationController* controller)
{
    if (m_controller == controller)
        return;
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    if (m_controller)
        connect(m_controller, &ConversationController::changed, this, &ConversationFollower::rebuild);
    Q_EMIT controllerChanged();
    // Also runs for a null controller, so overrides must cope with none.
    rebuild();
}

} // namespace velkani
