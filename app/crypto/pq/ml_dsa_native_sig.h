#pragma once

// ML-DSA-65 signatures for the rest of the system, over the native library.
// Key pairs come from a 32-byte seed; signatures carry a context of at most
// 255 bytes; verification never raises.

#include "app/crypto/pq/mldsa_impl.h"

#include <QByteArray>

namespace velkani {

inline constexpr int kMlDsaPublicKeySize = 1952;
inline constexpr int kMlDsaSecretKeySize = 4032;
inline constexpr int kMlDsaSignatureSize = 3309;
inline constexpr int kMlDsaSeedSize = 32;
inline constexpr int kMlDsaMaxContext = 255;

class PqSigKeyPair {
public:
    PqSigKeyPair(QByteArray publicKey, QByteArray secretKey)
        : m_public(std::move(publicKey)), m_secret(std::move(secretKey))
    {
    }
    const QByteArray& publicKey() const noexcept { return m_public; }
    const QByteArray& secretKey() const noexcept { return m_secret; }

private:
    QByteArray m_public;
    QByteArray m_secret;
};

class MlDsaNativeSig {
public:
    // The process-wide constant on the process's library.
    static const MlDsaNativeSig& instance();
    // On a given binding (the self-test's checks of other builds use this).
    explicit MlDsaNativeSig(const MLDSAImpl& binding) : m_binding(&binding) { }

    PqSigKeyPair keygenFromSeed(const QByteArray& seed) const;
    QByteArray sign(const QByteArray& secretKey, const QByteArray& message, const QByteArray& context) const;
    bool verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature,
        const QByteArray& context) const noexcept;

private:
    const MLDSAImpl* m_binding;
};

} // namespace velkani
