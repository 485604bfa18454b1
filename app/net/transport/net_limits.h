#pragma once

// Time limits and bounds of the transport layer, in one place.

#include <chrono>

namespace velkani::net_limits {
using namespace std::chrono_literals;

// System name resolution for a relay host; a slower resolver counts as blocked.
inline constexpr auto kResolve = 4s;
// One TCP connect, one TLS handshake, and the whole connection step of the
// shared client (resolution included).
inline constexpr auto kDial = 7s;
inline constexpr auto kConnect = 7s;
// How long a host whose resolution looked blocked or hijacked races its
// fallback addresses from the start.
inline constexpr std::chrono::milliseconds kSuspect = 30min;
// Resolved addresses dialled at once per connection.
inline constexpr int kMaxResolved = 4;
// Default limit of one request up to its response headers, and of reading a body.
inline constexpr auto kRequest = 30s;
inline constexpr auto kBody = 60s;
// Largest response head and largest WebSocket message accepted.
inline constexpr int kMaxHead = 64 * 1024;
inline constexpr int kMaxWsMessage = 16 * 1024 * 1024;
// Reachability history length.
inline constexpr int kHistory = 6;
// Probe limits.
inline constexpr auto kProbeRelay = 6s;
inline constexpr auto kProbeOther = 5s;
inline constexpr auto kQualityRequest = 10s;

} // namespace velkani::net_limits
