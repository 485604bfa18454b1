#pragma once

// What the account families (own devices, PIN sign-in, account control) read
// and change of the application state they belong to. The state fills these
// when it builds the families; tests fill them with their own values.

#include "app/state/prefs/settings_values.h"

#include <QString>

#include <functional>
#include <optional>

namespace velkani {

class VelkaniIdentity;

struct AccountHooks {
    // The relay base URL in force.
    std::function<QString()> relayUrl;
    // The account identity and the one derived at each connect; null when none.
    std::function<VelkaniIdentity*()> identity;
    std::function<const VelkaniIdentity*()> relayIdentity;
    // The relay account id held in memory.
    std::function<std::optional<QString>()> accountId;
    // The account's PIN settings in memory.
    std::function<AccountSettings&()> account;
    // The duress (decoy) session is active.
    std::function<bool()> decoySession;
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
};

} // namespace velkani
