#pragma once

// The test-only variables a peer program reads beside the deployment's:
// the CA that signed the local relay's certificates (a PEM file) and the
// host table that points the relay's names at loopback, in the deployment's
// host-map form ("host=ip,ip;host2=ip"). With neither set, a peer reaches
// its relay as the app does (scripts/run-pair's plain loopback relay).

namespace velkani::test {

inline constexpr char kPeerCaFileEnv[] = "VELKANI_TEST_CA_FILE";
inline constexpr char kPeerHostsEnv[] = "VELKANI_TEST_HOSTS";

} // namespace velkani::test
