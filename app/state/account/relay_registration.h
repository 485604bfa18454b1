#pragma once

// A first registration of an identity at the relay: its registration bundle
// with the post-quantum prekey and the post-quantum authentication over the
// signed prekey (each left out when the post-quantum self-test failed).

#include "app/net/relay/relay_api.h"
#include "app/state/relay/credentials.h"

#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class VelkaniIdentity;

// Fails as RelayApi::registerAccount does (RelayAlreadyRegistered when the
// relay knows the identity).
QCoro::Task<Credentials> registerIdentity(RelayApi api, std::shared_ptr<const VelkaniIdentity> identity);

} // namespace velkani
