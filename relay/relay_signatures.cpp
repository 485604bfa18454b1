/*
 * Checks an Ed25519 signature through OpenSSL's EVP interface, turning wrong lengths and library
 * failures into a plain false.
 */
#include "relay/relay_signatures.h"

#include <openssl/evp.h>

namespace velkani::relay {

bool ed25519Valid(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    // Checked first, because the calls below pass fixed lengths of 32 and 64 whatever the arrays
    // hold.
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()), 32);
    if (!pkey)
        return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, so it is null.
    const bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1
        && EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.constData()), 64,
               reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()))
            == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return ok;
}

} // namespace velkani::relay
