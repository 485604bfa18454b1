#pragma once

// The one Ed25519 check of the local relay's services.

#include <QByteArray>

namespace velkani::relay {

// False for a key that is not 32 bytes, a signature that is not 64 bytes,
// or a signature that does not verify.
bool ed25519Valid(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

} // namespace velkani::relay
