/*
 * Answers the decoy unlock with false, without suspending or touching any state.
 */
#include "app/state/app_state.h"

namespace velkani {

QCoro::Task<bool> AppState::_unlockDecoy()
{
    co_return false;
}

} // namespace velkani
