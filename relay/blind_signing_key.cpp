/*
 * Wraps one OpenSSL RSA private key behind calls that trade in byte arrays. Both factories make
 * sure a key is present before the constructor measures it, and signing and checking then work
 * from that key. A key that cannot be read or made throws, while a value that cannot be signed
 * gives none and a signature that does not check gives false.
 */
#include "relay/blind_signing_key.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace velkani::relay {

struct BlindSigningKey::Impl {
    EVP_PKEY* pkey = nullptr;
    int bytes = 0;
    // Freeing null is allowed, so a factory may throw with no key loaded.
    ~Impl() { EVP_PKEY_free(pkey); }

    QByteArray param(const char* name) const
    {
        // Starting from null makes OpenSSL allocate the number, which is then ours to free.
        BIGNUM* value = nullptr;
        if (EVP_PKEY_get_bn_param(pkey, name, &value) != 1)
            throw std::runtime_error("signing key lacks a parameter");
        // The shortest big-endian form, so the result has no leading zero bytes.
        QByteArray out(BN_num_bytes(value), '\0');
        BN_bn2bin(value, reinterpret_cast<unsigned char*>(out.data()));
        BN_free(value);
        return out;
    }
};

BlindSigningKey::BlindSigningKey(std::unique_ptr<Impl> impl) : m_impl(std::move(impl))
{
    // The modulus length in bytes, 256 for a 2048-bit key; rawSign takes and returns exactly this
    // many.
    m_impl->bytes = EVP_PKEY_get_size(m_impl->pkey);
}

BlindSigningKey::~BlindSigningKey() = default;

std::unique_ptr<BlindSigningKey> BlindSigningKey::fromPem(const QByteArray& pem)
{
    auto impl = std::make_unique<Impl>();
    // The BIO reads pem's own memory without copying it, so it must not outlive pem.
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    impl->pkey = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!impl->pkey || EVP_PKEY_get_base_id(impl->pkey) != EVP_PKEY_RSA)
        throw std::runtime_error("the signing key is no RSA private key");
    return std::unique_ptr<BlindSigningKey>(new BlindSigningKey(std::move(impl)));
}

std::unique_ptr<BlindSigningKey> BlindSigningKey::generate(int bits)
{
    auto impl = std::make_unique<Impl>();
    impl->pkey = EVP_RSA_gen(unsigned(bits));
    if (!impl->pkey)
        throw std::runtime_error("signing key generation failed");
    return std::unique_ptr<BlindSigningKey>(new BlindSigningKey(std::move(impl)));
}

QByteArray BlindSigningKey::modulus() const
{
    return m_impl->param(OSSL_PKEY_PARAM_RSA_N);
}

qint64 BlindSigningKey::exponent() const
{
    qint64 exponent = 0;
    // Folds big-endian bytes: 01 00 01 gives 1, 256, then 65537. The quint8 cast keeps bytes from
    // 0x80 up from being sign-extended.
    for (const char byte : m_impl->param(OSSL_PKEY_PARAM_RSA_E))
        exponent = (exponent << 8) | quint8(byte);
    return exponent;
}

std::optional<QByteArray> BlindSigningKey::rawSign(const QByteArray& blinded) const
{
    const int bytes = m_impl->bytes;
    if (blinded.size() != bytes)
        return std::nullopt;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(m_impl->pkey, nullptr);
    QByteArray out(bytes, '\0');
    size_t length = size_t(bytes);
    // Decryption without padding is the bare private-key operation. OpenSSL refuses an input not
    // below the modulus, which ends as none.
    const bool ok = ctx && EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1
        && EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
               reinterpret_cast<const unsigned char*>(blinded.constData()), size_t(blinded.size()))
            == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok)
        return std::nullopt;
    out.resize(qsizetype(length));
    // Puts back leading zeros if the result came out shorter, as the signature must have the
    // modulus length.
    return out.rightJustified(bytes, '\0');
}

bool BlindSigningKey::verifyPss(const QByteArray& message, const QByteArray& signature, int saltBytes) const
{
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // Set by the init call and owned by md, so it is not freed separately.
    EVP_PKEY_CTX* pctx = nullptr;
    const bool ok = md && EVP_DigestVerifyInit(md, &pctx, EVP_sha384(), nullptr, m_impl->pkey) == 1
        && EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1
        && EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha384()) == 1
        && EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, saltBytes) == 1
        && EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(signature.constData()), size_t(signature.size()),
               reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()))
            == 1;
    EVP_MD_CTX_free(md);
    return ok;
}

} // namespace velkani::relay
