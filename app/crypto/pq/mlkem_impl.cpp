/*
 * Runs ML-KEM encapsulation and decapsulation through the native library for the 768 and 1024
 * parameter sets. Input lengths are checked against m_params before the call, because the entry
 * points take bare pointers. Outputs are copied out of their NativeBuffer only after a return code
 * of 0.
 */
#include "app/crypto/pq/mlkem_impl.h"

#include "app/crypto/pq/native_buffer.h"
#include "app/crypto/pq/pq_errors.h"

namespace velkani {

MLKEMImpl MLKEMImpl::forSet(NativePqLibrary& library, int parameterSet)
{
    // The lengths run public key, secret key, ciphertext, shared secret. For 1024 the public key
    // and the ciphertext are both 1568 bytes, so a swap of those two would go unseen.
    if (parameterSet == 768)
        return MLKEMImpl({ 1184, 2400, 1088, 32, { library, "mlkem768_enc_derand" }, { library, "mlkem768_enc" },
            { library, "mlkem768_dec" } });
    return MLKEMImpl({ 1568, 3168, 1568, 32, { library, "mlkem1024_enc_derand" }, { library, "mlkem1024_enc" },
        { library, "mlkem1024_dec" } });
}

EncapsulationResult MLKEMImpl::encapsulate(const QByteArray& publicKey, const std::optional<QByteArray>& coins) const
{
    if (static_cast<std::size_t>(publicKey.size()) != m_params.publicKeyLength)
        throw MLKEMPublicKeyWrongLengthException();
    if (coins && coins->size() != 32)
        throw MLKEMCoinsWrongSize();
    NativeBuffer ct(m_params.ciphertextLength);
    NativeBuffer ss(m_params.sharedSecretLength);
    NativeBuffer pk(publicKey);
    int32_t rc;
    if (coins) {
        // The native copy of the coins lives only in this branch and is wiped right after the
        // call.
        NativeBuffer m(*coins);
        rc = m_params.encapsulateWithCoins.get()(ct.data(), ss.data(), pk.data(), m.data());
    } else {
        rc = m_params.encapsulate.get()(ct.data(), ss.data(), pk.data());
    }
    if (rc != 0)
        throw MLKEMEncapsulationFailedException();
    return { ct.toByteArray(), ss.toByteArray() };
}

QByteArray MLKEMImpl::decapsulate(const QByteArray& ciphertext, const QByteArray& secretKey) const
{
    if (static_cast<std::size_t>(ciphertext.size()) != m_params.ciphertextLength)
        throw MLKEMCiphertextWrongLengthException();
    if (static_cast<std::size_t>(secretKey.size()) != m_params.secretKeyLength)
        throw MLKEMSecretKeyWrongLengthException();
    NativeBuffer ss(m_params.sharedSecretLength);
    NativeBuffer ct(ciphertext);
    NativeBuffer sk(secretKey);
    // ML-KEM answers a ciphertext that does not fit the key with a different secret, not an error,
    // so a return code of 0 does not prove a match.
    if (m_params.decapsulate.get()(ss.data(), ct.data(), sk.data()) != 0)
        throw MLKEMDecapsulationFailedException();
    return ss.toByteArray();
}

const MLKEMImpl& MLKEM768()
{
    static const MLKEMImpl instance = MLKEMImpl::forSet(NativePqLibrary::instance(), 768);
    return instance;
}

const MLKEMImpl& MLKEM1024()
{
    static const MLKEMImpl instance = MLKEMImpl::forSet(NativePqLibrary::instance(), 1024);
    return instance;
}

} // namespace velkani
