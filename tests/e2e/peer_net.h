#pragma once

// The relay client of a peer program pointed at the local relay: the test
// CA trusted and the relay's host names resolved from the host table, both
// from the test-only variables (peer_env.h). Only test programs call this.

#include <QString>

#include <optional>

namespace velkani::test {

// None when configured; otherwise what is missing or unreadable. With
// neither variable set the client stays as the app has it (the deployment's
// fallbacks, the system resolver and trust store), as for a local run whose
// relay listens on plain HTTP loopback.
std::optional<QString> configurePeerRelayNet();

} // namespace velkani::test
