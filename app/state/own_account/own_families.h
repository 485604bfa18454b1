#pragma once

// The state's own-account part still built over the state object: the
// account's life on this device.

#include "app/state/own_account/account_removal.h"

namespace velkani {

struct OwnFamilies {
    explicit OwnFamilies(AppState& state) : removal(state) { }

    AccountRemoval removal;
};

} // namespace velkani
