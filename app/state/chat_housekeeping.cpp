/*
 * The state is held by reference, so it must outlive this object.
 */
#include "app/state/chat_housekeeping.h"

namespace velkani {

ChatHousekeeping::ChatHousekeeping(AppState& state) : m_state(state)
{
}

} // namespace velkani
