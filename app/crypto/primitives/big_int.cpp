/*
 * Wraps one BIGNUM per object and turns OpenSSL failures into exceptions. Arithmetic writes into a
 * new BigInt and leaves its operands unchanged, with a scratch BN_CTX made for each call, so no
 * scratch state is shared between threads. A missing inverse is an ordinary result and comes back
 * as none.
 */
#include "app/crypto/primitives/big_int.h"

#include "app/crypto/primitives/openssl_util.h"

#include <openssl/err.h>

#include <climits>

namespace velkani {

struct BigInt::Impl {
    ossl::Ptr<BIGNUM> bn;
};

namespace {

// Throws instead of returning null, so a constructed BigInt has a BIGNUM to work on.
BIGNUM* fresh()
{
    BIGNUM* bn = BN_new();
    if (!bn)
        throw CryptoBackendError("bignum allocation failed");
    return bn;
}

ossl::Ptr<BN_CTX> context()
{
    return ossl::own(BN_CTX_new(), "bignum allocation failed");
}

} // namespace

BigInt::BigInt() : m_impl(std::make_unique<Impl>(Impl { ossl::Ptr<BIGNUM>(fresh()) }))
{
}

BigInt::BigInt(std::uint64_t value) : BigInt()
{
    ossl::check(BN_set_word(m_impl->bn.get(), value), "bignum failed");
}

BigInt::~BigInt() = default;

// Declaring the copy operations suppresses the implicit moves, so std::move on a BigInt copies it
// and m_impl is not left null.
BigInt::BigInt(const BigInt& other) : BigInt()
{
    // BN_copy returns its destination, which m_impl already owns. The temporary owner serves only
    // to check for null, and release() keeps the BIGNUM from being freed twice.
    ossl::own(BN_copy(m_impl->bn.get(), other.m_impl->bn.get()), "bignum failed").release();
}

BigInt& BigInt::operator=(const BigInt& other)
{
    if (this != &other)
        ossl::own(BN_copy(m_impl->bn.get(), other.m_impl->bn.get()), "bignum failed").release();
    return *this;
}

// The bytes 01 00 give 256; leading zeros do not change the value, and empty input gives zero.
BigInt BigInt::fromBytes(ByteView bytes)
{
    if (bytes.size() > INT_MAX)
        throw CryptoRangeError("integer too large");
    BigInt out;
    ossl::own(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), out.m_impl->bn.get()), "bignum failed").release();
    return out;
}

QByteArray BigInt::toBytes(std::size_t length) const
{
    // The value 256 has 9 bits, so byteLength() is (9 + 7) / 8 = 2: a length of 4 gives 00 00 01
    // 00, and a length of 1 throws.
    if (byteLength() > length || length > INT_MAX)
        throw CryptoRangeError("integer too large");
    QByteArray out(static_cast<qsizetype>(length), Qt::Uninitialized);
    ossl::check(BN_bn2binpad(m_impl->bn.get(), reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(length)),
        "bignum failed");
    return out;
}

int BigInt::bitLength() const noexcept
{
    return BN_num_bits(m_impl->bn.get());
}
bool BigInt::isZero() const noexcept
{
    return BN_is_zero(m_impl->bn.get());
}

BigInt BigInt::mod(const BigInt& modulus) const
{
    BigInt out;
    // The remainder lies between 0 and modulus - 1; a zero modulus makes OpenSSL fail and so
    // throws.
    ossl::check(
        BN_nnmod(out.m_impl->bn.get(), m_impl->bn.get(), modulus.m_impl->bn.get(), context().get()), "bignum failed");
    return out;
}

BigInt BigInt::modMul(const BigInt& other, const BigInt& modulus) const
{
    BigInt out;
    ossl::check(BN_mod_mul(out.m_impl->bn.get(), m_impl->bn.get(), other.m_impl->bn.get(), modulus.m_impl->bn.get(),
                    context().get()),
        "bignum failed");
    return out;
}

BigInt BigInt::modExp(const BigInt& exponent, const BigInt& modulus) const
{
    BigInt out;
    // Exponents here may be private (d); the flag selects OpenSSL's
    // constant-time exponentiation.
    BigInt e(exponent);
    // Set on a copy, since the flag would otherwise stay on the caller's exponent. With it OpenSSL
    // refuses an even modulus, which surfaces here as an exception.
    BN_set_flags(e.m_impl->bn.get(), BN_FLG_CONSTTIME);
    ossl::check(BN_mod_exp(out.m_impl->bn.get(), m_impl->bn.get(), e.m_impl->bn.get(), modulus.m_impl->bn.get(),
                    context().get()),
        "bignum failed");
    return out;
}

std::optional<BigInt> BigInt::modInverse(const BigInt& modulus) const
{
    BigInt out;
    // Modulo 10, the value 3 gives 7, while 4 shares the factor 2 and gives none. The error queue
    // is cleared so that this expected outcome does not show up in a later error report.
    if (!BN_mod_inverse(out.m_impl->bn.get(), m_impl->bn.get(), modulus.m_impl->bn.get(), context().get())) {
        ERR_clear_error();
        return std::nullopt;
    }
    return out;
}

std::strong_ordering operator<=>(const BigInt& a, const BigInt& b) noexcept
{
    const int c = BN_cmp(a.m_impl->bn.get(), b.m_impl->bn.get());
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

} // namespace velkani
