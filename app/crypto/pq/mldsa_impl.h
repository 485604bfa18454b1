#pragma once

// The binding layer of ML-DSA-65: owns the native memory of each call and
// maps the library's return codes to the binding exceptions.

#include "app/crypto/pq/native_pq_library.h"

#include <QByteArray>

namespace velkani {

class MLDSAImpl {
public:
    // The binding's own order: secret key first.
    struct KeyPair {
        QByteArray secretKey;
        QByteArray publicKey;
    };

    struct InternalParameters {
        std::size_t publicKeyLength;
        std::size_t secretKeyLength;
        std::size_t signatureLength;
        NativeEntry<pqnative::KeypairFn> generateKeyPair;
        NativeEntry<pqnative::SignFn> sign;
        NativeEntry<pqnative::VerifyFn> verify;
    };

    explicit MLDSAImpl(InternalParameters params) : m_params(std::move(params)) { }
    static MLDSAImpl forLibrary(NativePqLibrary& library);

    const InternalParameters& params() const noexcept { return m_params; }

    KeyPair generateKeyPair(const QByteArray& seed) const;
    // An empty context reaches the library as a null pointer.
    QByteArray sign(const QByteArray& secretKey, const QByteArray& message, const QByteArray& context) const;
    // False for wrong sizes without calling the library, and on any error.
    bool verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature,
        const QByteArray& context) const noexcept;

private:
    InternalParameters m_params;
};

// The process-wide instance on the process's library, made on first use.
const MLDSAImpl& MLDSA65();

} // namespace velkani
