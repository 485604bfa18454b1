#pragma once

// The families below the send family that its parts call directly: the
// account family (this installation's devices, the profile and face-card
// distribution) and the relay family (the live channel). The state builds
// both before the send family and keeps them longer.

namespace velkani {

class AccountFamily;
class RelayFamily;

struct SendLower {
    AccountFamily& account;
    const RelayFamily& relay;
};

} // namespace velkani
