#pragma once

// The account families of the application state, made together because
// each calls the others: own devices, account control and PIN sign-in.

#include "app/state/account/account_control.h"
#include "app/state/account/own_devices.h"
#include "app/state/account/pin_sign_in.h"

namespace velkani {

struct AccountFamilies {
    OwnDevices devices;
    AccountControl control;
    PinSignIn signIn;
};

} // namespace velkani
