/*
 * Implements X25519 key agreement and Ed25519 signatures on raw 32-byte keys. The key pairs store
 * the raw secret with a public key derived from it, and each operation rebuilds a short-lived
 * OpenSSL key object from those bytes. Failures in key import, agreement and signing throw, while
 * verification reports them as false.
 */
#include "app/crypto/primitives/curve25519.h"

#include "app/crypto/primitives/openssl_util.h"
#include "app/crypto/primitives/random.h"

namespace velkani {
namespace {

ossl::Ptr<EVP_PKEY> importPrivate(int type, const Secret<32>& raw)
{
    // For Ed25519 the raw private key is the 32-byte seed, not the expanded scalar.
    return ossl::own(EVP_PKEY_new_raw_private_key(type, nullptr, raw.data(), raw.size()), "key import failed");
}

PublicKey32 publicOf(EVP_PKEY* key)
{
    PublicKey32 out {};
    // Goes in as the buffer's capacity and comes back as the number of bytes written, hence the
    // check after the call.
    std::size_t len = out.size();
    ossl::check(EVP_PKEY_get_raw_public_key(key, out.data(), &len), "public key export failed");
    if (len != out.size())
        throw CryptoBackendError("public key export failed");
    return out;
}

} // namespace

// Takes the two halves as given, without checking that they match; fromPrivate derives the public
// one.
X25519KeyPair::X25519KeyPair(Secret<32> privateKey, const PublicKey32& publicKey)
    : m_private(std::move(privateKey)), m_public(publicKey)
{
}

X25519KeyPair X25519KeyPair::fromPrivate(Secret<32> raw)
{
    const auto key = importPrivate(EVP_PKEY_X25519, raw);
    const auto pub = publicOf(key.get());
    // The public key is computed before this line because the move gives up `raw`.
    return X25519KeyPair(std::move(raw), pub);
}

X25519KeyPair X25519KeyPair::generate()
{
    // Any 32 random bytes will do, since X25519 clamps the scalar during the computation.
    return fromPrivate(randomSecret<32>());
}

// Returns the raw agreement output, which is not uniformly random, so a key derivation belongs
// between it and any cipher key.
Secret<32> X25519KeyPair::sharedSecret(const PublicKey32& peer) const
{
    const auto own = importPrivate(EVP_PKEY_X25519, m_private);
    const auto theirs = ossl::own(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer.data(), peer.size()), "key import failed");
    const auto ctx = ossl::own(EVP_PKEY_CTX_new(own.get(), nullptr), "key agreement failed");
    ossl::check(EVP_PKEY_derive_init(ctx.get()), "key agreement failed");
    ossl::check(EVP_PKEY_derive_set_peer(ctx.get(), theirs.get()), "key agreement failed");
    Secret<32> out;
    std::size_t len = out.size();
    // OpenSSL refuses an all-zero shared secret (a low-order peer key).
    ossl::check(EVP_PKEY_derive(ctx.get(), out.data(), &len), "key agreement failed");
    if (len != out.size())
        throw CryptoBackendError("key agreement failed");
    return out;
}

Ed25519KeyPair::Ed25519KeyPair(Secret<32> seed, const PublicKey32& publicKey)
    : m_seed(std::move(seed)), m_public(publicKey)
{
}

Ed25519KeyPair Ed25519KeyPair::fromSeed(Secret<32> seed)
{
    const auto key = importPrivate(EVP_PKEY_ED25519, seed);
    const auto pub = publicOf(key.get());
    return Ed25519KeyPair(std::move(seed), pub);
}

Signature64 Ed25519KeyPair::sign(ByteView message) const
{
    const auto key = importPrivate(EVP_PKEY_ED25519, m_seed);
    const auto ctx = ossl::own(EVP_MD_CTX_new(), "signing failed");
    // The digest stays null because Ed25519 does its own hashing. OpenSSL then accepts only the
    // one-shot EVP_DigestSign, and the same seed and message always give the same signature.
    ossl::check(EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()), "signing failed");
    Signature64 sig {};
    std::size_t len = sig.size();
    ossl::check(EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()), "signing failed");
    if (len != sig.size())
        throw CryptoBackendError("signing failed");
    return sig;
}

bool ed25519Verify(const PublicKey32& publicKey, ByteView message, ByteView signature) noexcept
{
    if (signature.size() != 64)
        return false;
    // Held in a plain Ptr and tested below, because a throw inside this noexcept function would
    // end the process.
    ossl::Ptr<EVP_PKEY> key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    ossl::Ptr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means valid: a mismatch gives 0 and other errors may give a negative value, which
    // would count as true in a bare test.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

} // namespace velkani
