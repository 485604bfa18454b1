#pragma once

// Private to the .cpp files of the crypto layer: owning handles for OpenSSL
// objects and the one check that turns a failed OpenSSL call into an error.

#include "app/crypto/primitives/crypto_error.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <memory>

namespace velkani::ossl {

struct Free {
    void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX* p) const noexcept { EVP_PKEY_CTX_free(p); }
    void operator()(EVP_MD_CTX* p) const noexcept { EVP_MD_CTX_free(p); }
    void operator()(EVP_CIPHER_CTX* p) const noexcept { EVP_CIPHER_CTX_free(p); }
    void operator()(EVP_KDF* p) const noexcept { EVP_KDF_free(p); }
    void operator()(EVP_KDF_CTX* p) const noexcept { EVP_KDF_CTX_free(p); }
    void operator()(EVP_MAC* p) const noexcept { EVP_MAC_free(p); }
    void operator()(EVP_MAC_CTX* p) const noexcept { EVP_MAC_CTX_free(p); }
    void operator()(BN_CTX* p) const noexcept { BN_CTX_free(p); }
    void operator()(BIGNUM* p) const noexcept { BN_clear_free(p); }
};

template <typename T> using Ptr = std::unique_ptr<T, Free>;

// OpenSSL reports success as 1 (and some calls as a positive value).
inline void check(int rc, const char* what)
{
    if (rc <= 0)
        throw CryptoBackendError(what);
}

template <typename T> Ptr<T> own(T* p, const char* what)
{
    if (!p)
        throw CryptoBackendError(what);
    return Ptr<T>(p);
}

} // namespace velkani::ossl
