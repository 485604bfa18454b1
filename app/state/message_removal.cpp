/*
 * Holds a reference to the application state, which must outlive it.
 */
#include "app/state/message_removal.h"

namespace velkani {

MessageRemoval::MessageRemoval(AppState& state) : m_state(state)
{
}

} // namespace velkani
