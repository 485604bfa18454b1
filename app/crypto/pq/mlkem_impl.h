#pragma once

// The binding layer of ML-KEM: owns the native memory of each call and maps
// the library's return codes to the binding exceptions of pq_errors.h.

#include "app/crypto/pq/native_pq_library.h"

#include <QByteArray>

#include <optional>

namespace velkani {

struct EncapsulationResult {
    QByteArray ciphertext;
    QByteArray sharedSecret;
};

class MLKEMImpl {
public:
    struct InternalParameters {
        std::size_t publicKeyLength;
        std::size_t secretKeyLength;
        std::size_t ciphertextLength;
        std::size_t sharedSecretLength;
        NativeEntry<pqnative::EncDerandFn> encapsulateWithCoins;
        NativeEntry<pqnative::EncFn> encapsulate;
        NativeEntry<pqnative::DecFn> decapsulate;
    };

    explicit MLKEMImpl(InternalParameters params) : m_params(std::move(params)) { }

    // The binding of one set (768 or 1024) on a given library.
    static MLKEMImpl forSet(NativePqLibrary& library, int parameterSet);

    const InternalParameters& params() const noexcept { return m_params; }

    // Library randomness without coins; deterministic with 32 coins.
    EncapsulationResult encapsulate(const QByteArray& publicKey, const std::optional<QByteArray>& coins) const;
    QByteArray decapsulate(const QByteArray& ciphertext, const QByteArray& secretKey) const;

private:
    InternalParameters m_params;
};

// The two process-wide instances on the process's library, made on first use.
const MLKEMImpl& MLKEM768();
const MLKEMImpl& MLKEM1024();

} // namespace velkani
