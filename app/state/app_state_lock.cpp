/*
 * Answers unlock with false and completes session teardown at once, changing no state.
 */
#include "app/state/app_state.h"

namespace velkani {

QCoro::Task<bool> AppState::unlock()
{
    co_return false;
}

QCoro::Task<> AppState::_teardownSession()
{
    co_return;
}

} // namespace velkani
