/*
 * Checks lengths first, then compares the bytes with CRYPTO_memcmp; texts are compared as UTF-8.
 */
#include "app/crypto/primitives/constant_time.h"

#include "app/crypto/primitives/bytes.h"

#include <openssl/crypto.h>

namespace velkani {

bool constantTimeEqual(ByteView a, ByteView b) noexcept
{
    if (a.size() != b.size())
        return false;
    if (a.empty())
        return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool constantTimeEqual(const QString& a, const QString& b)
{
    // The temporary UTF-8 arrays live until the full expression ends, so both views stay valid.
    return constantTimeEqual(bytesOf(a.toUtf8()), bytesOf(b.toUtf8()));
}

} // namespace velkani
