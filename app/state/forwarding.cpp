/*
 * Keeps a reference to the state, which must outlive this object.
 */
#include "app/state/forwarding.h"

namespace velkani {

Forwarding::Forwarding(AppState& state) : m_state(state)
{
}

} // namespace velkani
