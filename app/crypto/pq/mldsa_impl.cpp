/*
 * Runs the three ML-DSA-65 entry points over NativeBuffer copies of the arguments. Each call
 * resolves its function through NativeEntry::get() at the moment of use, so a missing library
 * shows up as PqUnavailableError from generateKeyPair and sign, but as false from verify. A return
 * code of 0 is success in all three.
 */
#include "app/crypto/pq/mldsa_impl.h"

#include "app/crypto/pq/native_buffer.h"
#include "app/crypto/pq/pq_errors.h"

#include <memory>

namespace velkani {

namespace {

constexpr std::size_t kMaxContext = 255;

// A native copy of an optional input: none when empty, so the library gets
// a null pointer and a zero length.
std::unique_ptr<NativeBuffer> optionalBuffer(const QByteArray& bytes)
{
    return bytes.isEmpty() ? nullptr : std::make_unique<NativeBuffer>(bytes);
}

} // namespace

MLDSAImpl MLDSAImpl::forLibrary(NativePqLibrary& library)
{
    // The lengths run public key, secret key, signature. The entries keep a pointer to library, so
    // it must outlive the binding.
    return MLDSAImpl({ 1952, 4032, 3309, { library, "mldsa65_keypair_internal" }, { library, "mldsa65_signature" },
        { library, "mldsa65_verify" } });
}

MLDSAImpl::KeyPair MLDSAImpl::generateKeyPair(const QByteArray& seed) const
{
    if (seed.size() != 32)
        throw MLDSACoinsWrongSize();
    NativeBuffer pk(m_params.publicKeyLength);
    NativeBuffer sk(m_params.secretKeyLength);
    NativeBuffer xi(seed);
    if (m_params.generateKeyPair.get()(pk.data(), sk.data(), xi.data()) != 0)
        throw MLDSAKeyPairGenerationException();
    // KeyPair lists the secret key first; both members are QByteArray, so swapped values would
    // still compile.
    return { sk.toByteArray(), pk.toByteArray() };
}

QByteArray MLDSAImpl::sign(const QByteArray& secretKey, const QByteArray& message, const QByteArray& context) const
{
    NativeBuffer sig(m_params.signatureLength);
    NativeBuffer sk(secretKey);
    auto msg = optionalBuffer(message);
    auto ctx = optionalBuffer(context);
    std::size_t sigLength = 0;
    const int32_t rc = m_params.sign.get()(sig.data(), &sigLength, msg ? msg->data() : nullptr,
        static_cast<std::size_t>(message.size()), ctx ? ctx->data() : nullptr, static_cast<std::size_t>(context.size()),
        sk.data());
    if (rc != 0)
        throw MLDSAKeyPairGenerationException();
    return sig.toByteArray();
}

bool MLDSAImpl::verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature,
    const QByteArray& context) const noexcept
{
    // The library takes the public key without a length, so its size must be right before the
    // call. A 255-byte context passes, a 256-byte one gives false.
    if (static_cast<std::size_t>(publicKey.size()) != m_params.publicKeyLength
        || static_cast<std::size_t>(signature.size()) != m_params.signatureLength
        || static_cast<std::size_t>(context.size()) > kMaxContext)
        return false;
    try {
        NativeBuffer sig(signature);
        NativeBuffer pk(publicKey);
        auto msg = optionalBuffer(message);
        auto ctx = optionalBuffer(context);
        return m_params.verify.get()(sig.data(), sig.size(), msg ? msg->data() : nullptr,
                   static_cast<std::size_t>(message.size()), ctx ? ctx->data() : nullptr,
                   static_cast<std::size_t>(context.size()), pk.data())
            == 0;
    } catch (...) {
        // get() can throw and the method is noexcept, so an escaping exception would end the
        // process.
        return false;
    }
}

const MLDSAImpl& MLDSA65()
{
    // NativePqLibrary::instance() is complete before this static is, so it is also destroyed after
    // it.
    static const MLDSAImpl instance = MLDSAImpl::forLibrary(NativePqLibrary::instance());
    return instance;
}

} // namespace velkani
