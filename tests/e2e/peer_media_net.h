#pragma once

// What Qt Multimedia plays by address in a peer program's window (an Echo
// post's clip) goes through GStreamer's own HTTP client, not Qt's: GLib's
// default resolver is made to answer the host table's names and its TLS
// backend to trust the test CA, from the same test-only variables as the
// relay client (peer_env.h), as a machine's name service and trust store
// would serve them. Only test programs call this.

#include <QString>

#include <optional>

namespace velkani::test {

// None when configured, or with neither variable set; otherwise what is
// missing or unreadable.
std::optional<QString> configurePeerMediaNet();

} // namespace velkani::test
