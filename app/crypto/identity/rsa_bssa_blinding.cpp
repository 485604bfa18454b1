/*
 * Hides an encoded message from its signer and recovers an ordinary signature from the answer.
 * blind draws the random values and blindWith multiplies the encoded message m by r^e mod n. The
 * signer's private exponent d turns that into m^d * r, so finalize multiplies by the inverse of r
 * to leave m^d. finalize has to run on the context returned with the blinded text, since that
 * holds the matching r, message and salt length.
 */
#include "app/crypto/identity/rsa_bssa_blinding.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/primitives/digest.h"
#include "app/crypto/primitives/encoding.h"
#include "app/crypto/primitives/random.h"
#include "app/crypto/primitives/rsa.h"

namespace velkani {
namespace {

constexpr std::size_t kHashLen = 48;

// EMSA-PSS-ENCODE (RFC 8017, 9.1.1) with SHA-384 and MGF1-SHA-384.
QByteArray pssEncode(ByteView message, int emBits, ByteView salt)
{
    const std::size_t saltLength = salt.size();
    const std::size_t emLen = (std::size_t(emBits) + 7) / 8;
    // Room is needed for hash, salt, the 0x01 separator and the 0xBC trailer. A 2048-bit key gives
    // emBits 2047 and emLen 256, against 48 + 48 + 2 = 98.
    if (emLen < kHashLen + saltLength + 2)
        throw CryptoBackendError("rsa key too small");
    const auto mHash = sha384(message);
    QByteArray mPrime(8, '\0');
    mPrime.append(toByteArray(mHash));
    mPrime.append(toByteArray(salt));
    const auto h = sha384(bytesOf(mPrime));

    const std::size_t dbLen = emLen - kHashLen - 1;
    // Zero padding fills what salt and separator leave: for emLen 256 and a 48-byte salt, dbLen is
    // 207 and the padding 158.
    QByteArray db(qsizetype(dbLen - saltLength - 1), '\0');
    db.append('\x01');
    db.append(toByteArray(salt));

    // MGF1: SHA-384 of H and a 4-byte big-endian counter, concatenated.
    QByteArray mask;
    // Whole 48-byte blocks are added until dbLen is covered; 207 bytes take five, and the surplus
    // goes unused.
    for (std::uint32_t counter = 0; std::size_t(mask.size()) < dbLen; ++counter) {
        QByteArray block = toByteArray(h);
        for (int shift = 24; shift >= 0; shift -= 8)
            block.append(char((counter >> shift) & 0xFF));
        mask.append(toByteArray(sha384(bytesOf(block))));
    }
    for (std::size_t i = 0; i < dbLen; ++i)
        db[qsizetype(i)] = char(db[qsizetype(i)] ^ mask[qsizetype(i)]);
    // Must follow the XOR, which can set these bits. With emBits 2047 and emLen 256 one bit is
    // cleared, which keeps the number below 2^2047 and so below a 2048-bit modulus.
    const int clearBits = int(8 * emLen) - emBits;
    db[0] = char(std::uint8_t(db[0]) & (0xFFu >> clearBits));

    QByteArray em = db;
    em.append(toByteArray(h));
    em.append('\xBC');
    return em;
}

} // namespace

// m_k is computed from m_n, not from the moved-from n; this relies on m_n being declared before
// m_k.
RsaBssaBlinding::RsaBssaBlinding(BigInt n, BigInt e, BigInt r, QByteArray message, int saltLength)
    : m_n(std::move(n)), m_e(std::move(e)), m_r(std::move(r)), m_k(m_n.byteLength()), m_message(std::move(message)),
      m_saltLength(saltLength)
{
}

RsaBssaBlinding::Blinded RsaBssaBlinding::blind(const BigInt& n, const BigInt& e, ByteView message, bool deterministic)
{
    // Checked before the loop too: with n = 1 each draw would reduce to zero and the loop would
    // never end.
    if (n.bitLength() < 2 || e.isZero())
        throw CryptoBackendError("rsa key unusable");
    const QByteArray salt = randomBytes(deterministic ? 0 : kHashLen);
    BigInt r;
    for (;;) {
        QByteArray raw = randomBytes(n.byteLength());
        r = BigInt::fromBytes(bytesOf(raw)).mod(n);
        wipe(raw);
        // Only a factor with an inverse can be removed again, so other draws are discarded.
        if (!r.isZero() && r.modInverse(n))
            break;
    }
    return blindWith(n, e, message, bytesOf(salt), r);
}

RsaBssaBlinding::Blinded RsaBssaBlinding::blindWith(
    const BigInt& n, const BigInt& e, ByteView message, ByteView salt, const BigInt& r)
{
    const int modBits = n.bitLength();
    if (modBits < 2 || e.isZero())
        throw CryptoBackendError("rsa key unusable");
    if (r.isZero() || !r.modInverse(n))
        throw CryptoStateError("blinding factor not invertible");
    const BigInt m = BigInt::fromBytes(bytesOf(pssEncode(message, modBits - 1, salt)));
    // RSA works modulo n, so a larger value would come back reduced and no longer match its
    // encoding.
    if (m >= n)
        throw CryptoStateError("encoded message out of range");

    const std::size_t k = n.byteLength();
    const BigInt blinded = m.modMul(r.modExp(e, n), n);
    QString b64 = base64Url(bytesOf(blinded.toBytes(k)), Padding::Omit);
    return Blinded { std::move(b64), RsaBssaBlinding(n, e, r, toByteArray(message), int(salt.size())) };
}

std::optional<QString> RsaBssaBlinding::finalize(const QString& blindSignatureB64) const
{
    try {
        const auto answer = fromBase64Url(blindSignatureB64.trimmed());
        // The answer must have exactly the modulus length; a shorter one is not padded.
        if (!answer || std::size_t(answer->size()) != m_k)
            return std::nullopt;
        const BigInt z = BigInt::fromBytes(bytesOf(*answer));
        const auto inverse = m_r.modInverse(m_n);
        if (!inverse)
            return std::nullopt;
        const QByteArray sig = z.modMul(*inverse, m_n).toBytes(m_k);
        // Checks against the stored message, so a wrong answer ends as none. The context is
        // unchanged and can take another answer.
        if (!rsaPssSha384Verify(RsaPublicKey { m_n, m_e }, bytesOf(m_message), bytesOf(sig), m_saltLength))
            return std::nullopt;
        return base64Url(bytesOf(sig), Padding::Omit);
    } catch (const CryptoError&) {
        return std::nullopt;
    }
}

} // namespace velkani
