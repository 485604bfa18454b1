#pragma once

// The post-quantum KEM that the rest of the system calls: the abstract
// `PqKem` and its one implementation over the native library. Keys are always
// generated from a 64-byte seed (d then z), so they can be reproduced.

#include "app/crypto/pq/mlkem_impl.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace velkani {

// The sizes of one ML-KEM parameter set (FIPS 203).
struct PqParams {
    int parameterSet;
    int publicKeySize;
    int secretKeySize;
    int ciphertextSize;

    QString name() const { return QStringLiteral("ML-KEM-") + QString::number(parameterSet); }
};

inline constexpr PqParams kPqParams768 { 768, 1184, 2400, 1088 };
inline constexpr PqParams kPqParams1024 { 1024, 1568, 3168, 1568 };
inline constexpr int kPqSharedSecretSize = 32;

class PqKeyPair {
public:
    PqKeyPair(QByteArray publicKey, QByteArray secretKey)
        : m_public(std::move(publicKey)), m_secret(std::move(secretKey))
    {
    }
    const QByteArray& publicKey() const noexcept { return m_public; }
    const QByteArray& secretKey() const noexcept { return m_secret; }

private:
    QByteArray m_public;
    QByteArray m_secret;
};

class PqEncapsulation {
public:
    PqEncapsulation(QByteArray ciphertext, QByteArray sharedSecret)
        : m_ct(std::move(ciphertext)), m_ss(std::move(sharedSecret))
    {
    }
    const QByteArray& ciphertext() const noexcept { return m_ct; }
    const QByteArray& sharedSecret() const noexcept { return m_ss; }

private:
    QByteArray m_ct;
    QByteArray m_ss;
};

class PqKem {
public:
    virtual ~PqKem() = default;
    virtual const PqParams& params() const noexcept = 0;
    // Exactly 64 bytes, d then z; the same seed always gives the same pair.
    virtual PqKeyPair keygenFromSeed(const QByteArray& seed) const = 0;
    // Library randomness without coins; deterministic with 32 bytes of coins.
    virtual PqEncapsulation encaps(
        const QByteArray& publicKey, const std::optional<QByteArray>& coins = std::nullopt) const = 0;
    // A ciphertext for another key, or altered, gives a different secret
    // (implicit rejection), not an error.
    virtual QByteArray decaps(const QByteArray& ciphertext, const QByteArray& secretKey) const = 0;
};

class MlKemNativeKem final : public PqKem {
public:
    // The two process-wide constants on the process's library.
    static const MlKemNativeKem& mlKem768();
    static const MlKemNativeKem& mlKem1024();

    // A KEM of one set on a given library (the self-test's checks of other
    // builds use this).
    MlKemNativeKem(const PqParams& params, NativePqLibrary& library);

    const PqParams& params() const noexcept override { return m_params; }
    PqKeyPair keygenFromSeed(const QByteArray& seed) const override;
    PqEncapsulation encaps(
        const QByteArray& publicKey, const std::optional<QByteArray>& coins = std::nullopt) const override;
    QByteArray decaps(const QByteArray& ciphertext, const QByteArray& secretKey) const override;

private:
    MlKemNativeKem(const PqParams& params, const MLKEMImpl& binding, NativePqLibrary& library);

    PqParams m_params;
    MLKEMImpl m_binding;
    NativeEntry<pqnative::KeypairFn> m_keypair;
};

} // namespace velkani
