/*
 * Checks input sizes against the parameter set, then passes the work to the native library. Key
 * generation calls the entry held in m_keypair; encapsulation and decapsulation go through
 * m_binding. A wrong seed, key or ciphertext length throws PqArgumentError before native code
 * runs, while a failed native key generation throws PqStateError with its return code.
 */
#include "app/crypto/pq/pq_kem.h"

#include "app/crypto/pq/native_buffer.h"
#include "app/crypto/pq/pq_errors.h"

namespace velkani {

namespace {

// Any value but 768 gives the 1024 name, so a further parameter set needs its own case here.
const char* keypairSymbol(int parameterSet)
{
    return parameterSet == 768 ? "mlkem768_keypair_derand" : "mlkem1024_keypair_derand";
}

std::string setText(const PqParams& p)
{
    return "ML-KEM-" + std::to_string(p.parameterSet);
}

} // namespace

// Takes the binding from the same library that the key generation entry uses, so all three
// operations run on one build.
MlKemNativeKem::MlKemNativeKem(const PqParams& params, NativePqLibrary& library)
    : MlKemNativeKem(params, MLKEMImpl::forSet(library, params.parameterSet), library)
{
}

MlKemNativeKem::MlKemNativeKem(const PqParams& params, const MLKEMImpl& binding, NativePqLibrary& library)
    : m_params(params), m_binding(binding), m_keypair(library, keypairSymbol(params.parameterSet))
{
}

const MlKemNativeKem& MlKemNativeKem::mlKem768()
{
    // Built on the first call, once even when threads race for it, and kept until the process
    // exits.
    static const MlKemNativeKem kem(kPqParams768, MLKEM768(), NativePqLibrary::instance());
    return kem;
}

const MlKemNativeKem& MlKemNativeKem::mlKem1024()
{
    static const MlKemNativeKem kem(kPqParams1024, MLKEM1024(), NativePqLibrary::instance());
    return kem;
}

PqKeyPair MlKemNativeKem::keygenFromSeed(const QByteArray& seed) const
{
    if (seed.size() != 64)
        throw PqArgumentError("ML-KEM keygen seed must be 64 bytes (d\u2016z)");
    // The buffers wipe themselves on every way out, failure included.
    NativeBuffer pk(static_cast<std::size_t>(m_params.publicKeySize));
    NativeBuffer sk(static_cast<std::size_t>(m_params.secretKeySize));
    NativeBuffer native(seed);
    // The native call gets bare pointers without lengths, so the sizes given above are what keep
    // it in bounds: 1184, 2400 and 64 bytes for ML-KEM-768.
    const int32_t rc = m_keypair.get()(pk.data(), sk.data(), native.data());
    if (rc != 0)
        throw PqStateError(
            "mlkem" + std::to_string(m_params.parameterSet) + "_keypair_derand failed: " + std::to_string(rc));
    return PqKeyPair(pk.toByteArray(), sk.toByteArray());
}

PqEncapsulation MlKemNativeKem::encaps(const QByteArray& publicKey, const std::optional<QByteArray>& coins) const
{
    if (publicKey.size() != m_params.publicKeySize)
        throw PqArgumentError(setText(m_params) + " ek must be " + std::to_string(m_params.publicKeySize) + " bytes");
    EncapsulationResult r = m_binding.encapsulate(publicKey, coins);
    return PqEncapsulation(std::move(r.ciphertext), std::move(r.sharedSecret));
}

QByteArray MlKemNativeKem::decaps(const QByteArray& ciphertext, const QByteArray& secretKey) const
{
    if (ciphertext.size() != m_params.ciphertextSize || secretKey.size() != m_params.secretKeySize)
        throw PqArgumentError(setText(m_params) + " ciphertext/key size");
    return m_binding.decapsulate(ciphertext, secretKey);
}

} // namespace velkani
