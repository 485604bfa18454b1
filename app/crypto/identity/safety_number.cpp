/*
 * Derives the digits two people compare to confirm they see the same keys. compute makes thirty
 * digits per party by repeated SHA-512 and joins the halves in an order that does not depend on
 * who is asking; format only spaces them out for reading.
 */
#include "app/crypto/identity/safety_number.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/digest.h"

namespace velkani {
namespace {

QString partyFingerprint(ByteView identityKey, const QString& accountId, const QByteArray* pqKey)
{
    QByteArray material = toByteArray(identityKey);
    if (pqKey)
        material.append(*pqKey);
    const QByteArray label
        = pqKey ? QByteArrayLiteral("velkani/safety-number/v2") : QByteArrayLiteral("velkani/safety-number/v1");
    auto h = sha512(bytesOf(label + material + utf8(accountId)));
    QByteArray round(qsizetype(h.size()) + material.size(), Qt::Uninitialized);
    // The key material stays behind the hash in the buffer, so each round rewrites only the front.
    // The hash above counts as the first of 1024.
    std::copy(material.cbegin(), material.cend(), round.begin() + qsizetype(h.size()));
    for (int i = 1; i < 1024; ++i) {
        std::copy(h.begin(), h.end(), reinterpret_cast<std::uint8_t*>(round.data()));
        h = sha512(bytesOf(round));
    }
    QString digits;
    // Each group reduces 5 bytes to five digits, zero-padded so that 42 becomes "00042". Six
    // groups use the first 30 hash bytes.
    for (std::size_t g = 0; g < 6; ++g) {
        std::uint64_t v = 0;
        for (std::size_t b = 0; b < 5; ++b)
            v = (v << 8) | h[5 * g + b];
        digits += QStringLiteral("%1").arg(v % 100000, 5, 10, QLatin1Char('0'));
    }
    return digits;
}

} // namespace

QString SafetyNumber::compute(const QString& ownAccountId, ByteView ownIdentityKey,
    const std::optional<QByteArray>& ownPqKey, const QString& peerAccountId, ByteView peerIdentityKey,
    const std::optional<QByteArray>& peerPqKey)
{
    const bool withPq = ownPqKey && peerPqKey;
    const QString own = partyFingerprint(ownIdentityKey, ownAccountId, withPq ? &*ownPqKey : nullptr);
    const QString peer = partyFingerprint(peerIdentityKey, peerAccountId, withPq ? &*peerPqKey : nullptr);
    // Sorting the halves as text gives both sides the same string.
    return own < peer ? own + peer : peer + own;
}

QString SafetyNumber::format(const QString& digits)
{
    QString out;
    for (qsizetype at = 0; at < digits.size(); at += 5) {
        // 60 digits come out as three lines of four groups.
        if (at > 0)
            out += at % 20 == 0 ? QStringLiteral("\n") : QStringLiteral("  ");
        out += digits.mid(at, 5);
    }
    return out;
}

} // namespace velkani
