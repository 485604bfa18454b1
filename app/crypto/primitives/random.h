#pragma once

// The one source of randomness for every key, nonce, salt and blinding
// factor: the operating system's CSPRNG through OpenSSL.

#include "app/crypto/primitives/secret.h"

#include <QByteArray>

#include <cstddef>
#include <span>

namespace velkani {

void randomFill(std::span<std::uint8_t> out);
QByteArray randomBytes(std::size_t count);
// Uniform in [0, bound); `bound` above 0.
quint32 randomBelow(quint32 bound);

template <std::size_t N> Secret<N> randomSecret()
{
    Secret<N> secret;
    randomFill(secret.mutableBytes());
    return secret;
}

} // namespace velkani
