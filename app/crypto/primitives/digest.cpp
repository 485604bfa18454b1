/*
 * Wraps OpenSSL's digest, HMAC and key derivation calls behind fixed-size arrays and caller-sized
 * spans. The one-shot hashes share one template and the two PBKDF2 functions share one
 * range-checked helper, so the public functions just pick the algorithm. The incremental hash goes
 * from constructor through any number of adds to a single finish, and a flag in its context closes
 * it after that. A failing OpenSSL call surfaces as CryptoBackendError.
 */
#include "app/crypto/primitives/digest.h"

#include "app/crypto/primitives/openssl_util.h"

#include <openssl/core_names.h>
#include <openssl/hmac.h>

#include <climits>

namespace velkani {
namespace {

// N has to be the output size of md, because EVP_Digest writes the whole digest before its length
// can be compared; sha384, for example, pairs 48 with EVP_sha384.
template <std::size_t N> std::array<std::uint8_t, N> digest(const EVP_MD* md, ByteView data)
{
    std::array<std::uint8_t, N> out {};
    unsigned int len = 0;
    ossl::check(EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr), "digest failed");
    if (len != N)
        throw CryptoBackendError("digest failed");
    return out;
}

} // namespace

std::array<std::uint8_t, 32> sha256(ByteView data)
{
    return digest<32>(EVP_sha256(), data);
}
struct Sha256::Context {
    ossl::Ptr<EVP_MD_CTX> md = ossl::own(EVP_MD_CTX_new(), "digest failed");
    // Set by finish() and tested by add() and finish(), since a finalised EVP context takes no
    // more data without a new init.
    bool finished = false;
};

Sha256::Sha256() : m_context(std::make_unique<Context>())
{
    ossl::check(EVP_DigestInit_ex(m_context->md.get(), EVP_sha256(), nullptr), "digest failed");
}

Sha256::~Sha256() = default;

void Sha256::add(ByteView data)
{
    if (m_context->finished)
        throw CryptoArgumentError("digest finished");
    ossl::check(EVP_DigestUpdate(m_context->md.get(), data.data(), data.size()), "digest failed");
}

std::array<std::uint8_t, 32> Sha256::finish()
{
    if (m_context->finished)
        throw CryptoArgumentError("digest finished");
    // Set before the final call, so a finalisation that fails closes the object too.
    m_context->finished = true;
    std::array<std::uint8_t, 32> out {};
    unsigned int len = 0;
    ossl::check(EVP_DigestFinal_ex(m_context->md.get(), out.data(), &len), "digest failed");
    if (len != 32)
        throw CryptoBackendError("digest failed");
    return out;
}

std::array<std::uint8_t, 48> sha384(ByteView data)
{
    return digest<48>(EVP_sha384(), data);
}
std::array<std::uint8_t, 64> sha512(ByteView data)
{
    return digest<64>(EVP_sha512(), data);
}

std::array<std::uint8_t, 32> hmacSha256(ByteView key, ByteView message)
{
    std::array<std::uint8_t, 32> out {};
    unsigned int len = 0;
    // HMAC() treats a null key pointer as failure on some versions; point an
    // empty key at a valid byte instead.
    static const std::uint8_t kEmpty = 0;
    const std::uint8_t* keyData = key.empty() ? &kEmpty : key.data();
    // The size test comes before the cast to int, which a longer key would not survive. HMAC
    // reports failure by returning null.
    if (key.size() > INT_MAX
        || !HMAC(EVP_sha256(), keyData, static_cast<int>(key.size()), message.data(), message.size(), out.data(), &len)
        || len != 32)
        throw CryptoBackendError("hmac failed");
    return out;
}

void hkdfSha256(ByteView ikm, ByteView salt, ByteView info, std::span<std::uint8_t> out)
{
    auto kdf = ossl::own(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr), "hkdf unavailable");
    auto ctx = ossl::own(EVP_KDF_CTX_new(kdf.get()), "hkdf failed");
    // HKDF's extract with an empty salt equals the RFC's default of HashLen
    // zero bytes (HMAC pads its key with zeros), so no salt is passed then.
    OSSL_PARAM params[5];
    int i = 0;
    params[i++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0);
    params[i++]
        = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(ikm.data()), ikm.size());
    // With a salt, four parameters and the end marker fill all five slots; without one, four slots
    // are used.
    if (!salt.empty())
        params[i++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size());
    params[i++]
        = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.data()), info.size());
    params[i] = OSSL_PARAM_construct_end();
    // The size of out sets how much is derived. HKDF can expand to at most 255 hash blocks, here
    // 255 * 32 = 8160 bytes, and a longer request fails.
    ossl::check(EVP_KDF_derive(ctx.get(), out.data(), out.size(), params), "hkdf failed");
}

namespace {

void pbkdf2(const EVP_MD* md, ByteView password, ByteView salt, int iterations, std::span<std::uint8_t> out)
{
    static const std::uint8_t kEmpty = 0;
    // OpenSSL takes these lengths as int, so larger ones are refused before the casts below.
    if (password.size() > INT_MAX || salt.size() > INT_MAX || out.size() > INT_MAX || iterations < 1)
        throw CryptoArgumentError("pbkdf2 arguments out of range");
    // An empty span may carry a null pointer, so a valid byte takes its place while the length
    // passed stays 0.
    ossl::check(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.empty() ? &kEmpty : password.data()),
                    static_cast<int>(password.size()), salt.empty() ? &kEmpty : salt.data(),
                    static_cast<int>(salt.size()), iterations, md, static_cast<int>(out.size()), out.data()),
        "pbkdf2 failed");
}

} // namespace

void pbkdf2HmacSha256(ByteView password, ByteView salt, int iterations, std::span<std::uint8_t> out)
{
    pbkdf2(EVP_sha256(), password, salt, iterations, out);
}

void pbkdf2HmacSha512(ByteView password, ByteView salt, int iterations, std::span<std::uint8_t> out)
{
    pbkdf2(EVP_sha512(), password, salt, iterations, out);
}

} // namespace velkani
