#include "app/crypto/primitives/random.h"

#include "app/crypto/primitives/crypto_error.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <climits>

namespace velkani {

void secureZero(void* data, std::size_t size) noexcept
{
    OPENSSL_cleanse(data, size);
}

void randomFill(std::span<std::uint8_t> out)
{
    // RAND_bytes takes an int length; fill in slices so any size works.
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t chunk = std::min<std::size_t>(out.size() - done, INT_MAX);
        if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1)
            throw CryptoBackendError("random source failed");
        done += chunk;
    }
}

QByteArray randomBytes(std::size_t count)
{
    QByteArray out(static_cast<qsizetype>(count), Qt::Uninitialized);
    randomFill(std::span(reinterpret_cast<std::uint8_t*>(out.data()), count));
    return out;
}

// Draws at or above the largest multiple of `bound` are drawn again, so no
// value is favoured.
quint32 randomBelow(quint32 bound)
{
    const quint64 span = quint64(1) << 32;
    const quint64 limit = span - span % bound;
    for (;;) {
        quint32 value = 0;
        randomFill(std::span(reinterpret_cast<std::uint8_t*>(&value), sizeof value));
        if (value < limit)
            return value % bound;
    }
}

} // namespace velkani
