/*
 * Seals and opens through OpenSSL's EVP interface. Both directions begin in start(), which loads
 * key, nonce and associated data; the Into functions then process the data and handle the tag, and
 * the QByteArray forms allocate the exact result size and call them. Sizes are held within INT_MAX
 * because EVP takes int lengths. No nonce is checked for reuse, so callers must never repeat one
 * under the same key.
 */
#include "app/crypto/primitives/aes_gcm.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/openssl_util.h"

#include <climits>

namespace velkani {
namespace {

ossl::Ptr<EVP_CIPHER_CTX> start(bool encrypt, std::span<const std::uint8_t, 32> key,
    std::span<const std::uint8_t, kGcmNonceSize> nonce, ByteView aad)
{
    auto ctx = ossl::own(EVP_CIPHER_CTX_new(), "cipher failed");
    // No call sets the nonce length, because OpenSSL's default for GCM is 12 bytes, the same as
    // kGcmNonceSize.
    ossl::check(EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data(), encrypt ? 1 : 0),
        "cipher failed");
    if (!aad.empty()) {
        int len = 0;
        if (aad.size() > INT_MAX)
            throw CryptoArgumentError("input too large");
        // A null output pointer marks the input as associated data. It has to go in before any
        // plaintext or ciphertext.
        ossl::check(
            EVP_CipherUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())), "cipher failed");
    }
    return ctx;
}

std::span<std::uint8_t> writable(QByteArray& bytes)
{
    return { reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size()) };
}

} // namespace

void aes256GcmSealInto(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, kGcmNonceSize> nonce,
    ByteView plaintext, ByteView aad, std::span<std::uint8_t> out)
{
    // Leaves room for the tag, so the sealed length still fits an int: at most 2147483631 bytes of
    // plaintext.
    if (plaintext.size() > INT_MAX - kGcmTagSize)
        throw CryptoArgumentError("input too large");
    if (out.size() != plaintext.size() + kGcmTagSize)
        throw CryptoArgumentError("output length");
    auto ctx = start(true, key, nonce, aad);
    int len = 0;
    if (!plaintext.empty())
        ossl::check(EVP_CipherUpdate(ctx.get(), out.data(), &len, plaintext.data(), static_cast<int>(plaintext.size())),
            "cipher failed");
    int tail = 0;
    // GCM writes no bytes here, but this step completes the tag, so it must come before the tag is
    // read.
    ossl::check(EVP_CipherFinal_ex(ctx.get(), out.data() + len, &tail), "cipher failed");
    ossl::check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, out.data() + plaintext.size()),
        "cipher failed");
}

bool aes256GcmOpenInto(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, kGcmNonceSize> nonce,
    ByteView ciphertextAndTag, ByteView aad, std::span<std::uint8_t> out)
{
    // Also keeps the unsigned subtraction below from wrapping. A 28-byte input gives 12 bytes of
    // ciphertext; a 16-byte one is a bare tag, which is still checked against the associated data.
    if (ciphertextAndTag.size() < kGcmTagSize || ciphertextAndTag.size() > INT_MAX)
        return false;
    const std::size_t ctLen = ciphertextAndTag.size() - kGcmTagSize;
    if (out.size() != ctLen)
        throw CryptoArgumentError("output length");
    auto ctx = start(false, key, nonce, aad);
    int len = 0;
    if (ctLen > 0)
        ossl::check(EVP_CipherUpdate(ctx.get(), out.data(), &len, ciphertextAndTag.data(), static_cast<int>(ctLen)),
            "cipher failed");
    std::uint8_t tag[kGcmTagSize];
    // The control call takes a non-const pointer, so the tag is copied out of the read-only input.
    std::copy_n(ciphertextAndTag.data() + ctLen, kGcmTagSize, tag);
    ossl::check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize, tag), "cipher failed");
    int tail = 0;
    // The update above has already written unverified plaintext to `out`. Only this call compares
    // the tag, so on a mismatch the buffer is wiped before returning.
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + len, &tail) != 1) {
        secureZero(out.data(), out.size());
        return false;
    }
    return true;
}

QByteArray aes256GcmSeal(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, kGcmNonceSize> nonce,
    ByteView plaintext, ByteView aad)
{
    if (plaintext.size() > INT_MAX - kGcmTagSize)
        throw CryptoArgumentError("input too large");
    QByteArray out(static_cast<qsizetype>(plaintext.size() + kGcmTagSize), Qt::Uninitialized);
    aes256GcmSealInto(key, nonce, plaintext, aad, writable(out));
    return out;
}

std::optional<QByteArray> aes256GcmOpen(std::span<const std::uint8_t, 32> key,
    std::span<const std::uint8_t, kGcmNonceSize> nonce, ByteView ciphertextAndTag, ByteView aad)
{
    // Repeats the check in aes256GcmOpenInto because the allocation below already subtracts the
    // tag size.
    if (ciphertextAndTag.size() < kGcmTagSize || ciphertextAndTag.size() > INT_MAX)
        return std::nullopt;
    QByteArray out(static_cast<qsizetype>(ciphertextAndTag.size() - kGcmTagSize), Qt::Uninitialized);
    if (!aes256GcmOpenInto(key, nonce, ciphertextAndTag, aad, writable(out)))
        return std::nullopt;
    return out;
}

} // namespace velkani
