/*
 * Keeps only a reference to the AppState, which must outlive this object.
 */
#include "app/state/block_rules.h"

namespace velkani {

BlockRules::BlockRules(AppState& state) : m_state(state)
{
}

} // namespace velkani
