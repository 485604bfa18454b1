/*
 * Holds the state by reference, so the state must outlive it.
 */
#include "app/state/focus_collections.h"

namespace velkani {

FocusCollections::FocusCollections(AppState& state) : m_state(state)
{
}

} // namespace velkani
