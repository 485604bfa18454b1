/*
 * Hashes a request id and a public key into a short decimal code, so that equal inputs give equal
 * digits.
 */
#include "app/data/link_request.h"

#include <cstdint>

namespace velkani {

QString LinkRequest::codeFor(const QString& requestId, const QString& publicKey)
{
    constexpr std::uint64_t kOffsetBasis = 0x811C9DC5u; // the 32-bit FNV basis, kept in 64 bits
    constexpr std::uint64_t kPrime = 0x01000193u; // the 32-bit FNV prime
    constexpr std::uint64_t kTopBitClear = 0x7FFFFFFFFFFFFFFFull;
    constexpr std::uint64_t kCodeSpace = 1'000'000;

    const QString text = QStringLiteral("velkani-link|") + requestId + u'|' + publicKey;
    std::uint64_t h = kOffsetBasis;
    for (const QChar unit : text) {
        h ^= unit.unicode();
        h *= kPrime;
    }
    // The remainder is 0 to 999999 and is padded with zeros, so 42 becomes "000042".
    return QStringLiteral("%1").arg((h & kTopBitClear) % kCodeSpace, 6, 10, QChar(u'0'));
}

} // namespace velkani
