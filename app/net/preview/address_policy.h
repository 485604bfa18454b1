#pragma once

// Which network addresses a link preview may reach. A link comes from
// outside, so by default a preview reaches only public addresses: never
// this machine or the local network behind it.

#include <QHostAddress>

#include <functional>

namespace velkani {

// True when the address may be reached.
using AddressPolicy = std::function<bool(const QHostAddress&)>;

// False for unspecified, loopback, private (RFC 1918, IPv6 site-local),
// link-local, multicast, broadcast and unique-local addresses, also when an
// IPv4 address is written in IPv6 form.
bool isPublicAddress(const QHostAddress& address);

} // namespace velkani
