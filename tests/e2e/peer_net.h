#pragma once

// The relay client of a peer program pointed at the local relay: the test
// CA trusted and the relay's host names resolved from the host table, both
// from the test-only variables (peer_env.h); and the same for the pictures
// a window's QML engine loads by address, as a machine's own name service
// and trust store would serve them. Only test programs call this.

#include <QString>

#include <optional>

class QQmlEngine;

namespace velkani::test {

// None when configured; otherwise what is missing or unreadable. With
// neither variable set the client stays as the app has it (the deployment's
// fallbacks, the system resolver and trust store), as for a local run whose
// relay listens on plain HTTP loopback.
std::optional<QString> configurePeerRelayNet();

// Points `engine`'s network loads at the local relay the same way; nothing
// without the variables.
void configurePeerQmlNet(QQmlEngine& engine);

} // namespace velkani::test
