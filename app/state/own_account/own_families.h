#pragma once

// The state's own-account families: lost-device reports, the account's
// life on this device and the own profile.

#include "app/state/own_account/account_removal.h"
#include "app/state/own_account/lost_reports.h"
#include "app/state/own_account/own_profile.h"

namespace velkani {

struct OwnFamilies {
    explicit OwnFamilies(AppState& state) : lost(state), removal(state), profile(state) { }

    LostReports lost;
    AccountRemoval removal;
    OwnProfile profile;
};

} // namespace velkani
