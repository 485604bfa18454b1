/*
 * Checks argument sizes, then hands the work to the MLDSAImpl it points to: a wrong size in
 * keygenFromSeed or sign raises PqArgumentError, while verify leaves the sizes to the binding,
 * which answers false.
 */
#include "app/crypto/pq/ml_dsa_native_sig.h"

#include "app/crypto/pq/pq_errors.h"

namespace velkani {

const MlDsaNativeSig& MlDsaNativeSig::instance()
{
    static const MlDsaNativeSig sig(MLDSA65());
    return sig;
}

PqSigKeyPair MlDsaNativeSig::keygenFromSeed(const QByteArray& seed) const
{
    if (seed.size() != kMlDsaSeedSize)
        throw PqArgumentError("ML-DSA keygen seed must be 32 bytes");
    MLDSAImpl::KeyPair pair = m_binding->generateKeyPair(seed);
    // The binding's pair lists the secret key first and PqSigKeyPair takes the public key first,
    // so the members are passed by name.
    return PqSigKeyPair(std::move(pair.publicKey), std::move(pair.secretKey));
}

QByteArray MlDsaNativeSig::sign(const QByteArray& secretKey, const QByteArray& message, const QByteArray& context) const
{
    // The binding's sign does not check this length and the library gets only a pointer, so a
    // wrong key must stop here.
    if (secretKey.size() != kMlDsaSecretKeySize)
        throw PqArgumentError("ML-DSA-65 secret key size");
    if (context.size() > kMlDsaMaxContext)
        throw PqArgumentError("ML-DSA context > 255 bytes");
    return m_binding->sign(secretKey, message, context);
}

bool MlDsaNativeSig::verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature,
    const QByteArray& context) const noexcept
{
    return m_binding->verify(publicKey, message, signature, context);
}

} // namespace velkani
