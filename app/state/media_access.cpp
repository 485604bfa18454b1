/*
 * Keeps a reference to the state, which must outlive this object.
 */
#include "app/state/media_access.h"

namespace velkani {

MediaAccess::MediaAccess(AppState& state) : m_state(state)
{
}

} // namespace velkani
