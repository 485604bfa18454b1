#pragma once

// The client side of RSA blind signatures (RFC 9474) with SHA-384,
// EMSA-PSS and MGF1-SHA-384, the message used as given: blind() makes the
// value the signer sees, and the returned context's finalize() unblinds the
// signer's answer and checks it as an RSASSA-PSS signature of the message.

#include "app/crypto/primitives/big_int.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace velkani {

class RsaBssaBlinding {
public:
    struct Blinded;

    // Salt length 0 when `deterministic` (RSABSSA-SHA384-PSSZERO), else 48.
    // Fails with "encoded message out of range" (state error) when the
    // encoded message is not below n, or a backend error for a key that
    // cannot be used.
    static Blinded blind(const BigInt& n, const BigInt& e, ByteView message, bool deterministic = false);

    // The same with the random draws given: the PSS salt (empty or 48
    // bytes) and the blinding factor r, which must be invertible mod n.
    // blind() draws both and comes here.
    static Blinded blindWith(const BigInt& n, const BigInt& e, ByteView message, ByteView salt, const BigInt& r);

    // The signature as base64url without padding, or none for a malformed
    // answer or one that does not unblind to a valid signature.
    std::optional<QString> finalize(const QString& blindSignatureB64) const;

    const BigInt& n() const noexcept { return m_n; }
    const BigInt& e() const noexcept { return m_e; }
    const BigInt& r() const noexcept { return m_r; }
    std::size_t k() const noexcept { return m_k; }

private:
    RsaBssaBlinding(BigInt n, BigInt e, BigInt r, QByteArray message, int saltLength);

    BigInt m_n;
    BigInt m_e;
    BigInt m_r;
    std::size_t m_k;
    QByteArray m_message;
    int m_saltLength;
};

struct RsaBssaBlinding::Blinded {
    QString blindedB64;
    RsaBssaBlinding ctx;
};

} // namespace velkani
