#pragma once

// What the public-Echo family reads and asks of the rest of the application
// state. The state fills these when it builds the family.

#include <QString>

#include <functional>
#include <memory>

namespace velkani {

class SecureStore;
class VelkaniIdentity;

struct PublicEchoHooks {
    // The account's identity; null before there is one.
    std::function<const VelkaniIdentity*()> identity;
    // The relay's base URL, the Echo service's origin when none is announced.
    std::function<QString()> relayBaseUrl;
    // The settings store: the stored public-Echo state, the consent and the
    // relay account token.
    std::shared_ptr<SecureStore> settings;
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
};

} // namespace velkani
