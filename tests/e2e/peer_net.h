#pragma once

// The relay client of a peer program pointed at the local relay: the test
// CA trusted and the relay's host names resolved from the host table, both
// from the test-only variables (peer_env.h). Only test programs call this.

#include <QString>

#include <optional>

namespace velkani::test {

// None when configured; otherwise what is missing or unreadable.
std::optional<QString> configurePeerRelayNet();

} // namespace velkani::test
