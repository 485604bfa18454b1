/*
 * Holds a reference to the application state, which must outlive this object.
 */
#include "app/state/peer_controls.h"

namespace velkani {

PeerControls::PeerControls(AppState& state) : m_state(state)
{
}

} // namespace velkani
