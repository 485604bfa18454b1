#pragma once

// The state's own-account families: behaviour settings, lost-device
// reports, the account's life on this device and the own profile.

#include "app/state/account_removal.h"
#include "app/state/behaviour_prefs.h"
#include "app/state/lost_reports.h"
#include "app/state/own_profile.h"

namespace velkani {

struct OwnFamilies {
    explicit OwnFamilies(AppState& state) : behaviour(state), lost(state), removal(state), profile(state) { }

    BehaviourPrefs behaviour;
    LostReports lost;
    AccountRemoval removal;
    OwnProfile profile;
};

} // namespace velkani
