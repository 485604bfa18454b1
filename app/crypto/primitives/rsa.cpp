/*
 * Checks RSASSA-PSS signatures and generates RSA keys through OpenSSL, passing numbers between
 * BigInt and BIGNUM as byte strings. For a check, n and e are packed into a parameter list,
 * imported as an EVP_PKEY and used by a digest context, and the exported function turns any
 * exception into false. Generation runs the other way: OpenSSL makes the key, and n, e and d are
 * read back out of it.
 */
#include "app/crypto/primitives/rsa.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/openssl_util.h"
#include "app/util/worker.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

namespace velkani {
namespace {

// Separate overloads let one deleter serve both the builder and the parameter list made from it.
struct ParamFree {
    void operator()(OSSL_PARAM_BLD* p) const noexcept { OSSL_PARAM_BLD_free(p); }
    void operator()(OSSL_PARAM* p) const noexcept { OSSL_PARAM_free(p); }
};

ossl::Ptr<BIGNUM> toBn(const BigInt& value)
{
    const QByteArray bytes = value.toBytes(value.byteLength());
    return ossl::own(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<int>(bytes.size()), nullptr),
        "bignum failed");
}

// The private exponent passes through here during key generation, so the temporary buffer is wiped
// once the BigInt is built.
BigInt fromBn(const BIGNUM* bn)
{
    // BN_num_bytes gives the shortest length without leading zeros: 65537 needs 17 bits and so
    // takes 3 bytes.
    QByteArray bytes(BN_num_bytes(bn), Qt::Uninitialized);
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
    BigInt out = BigInt::fromBytes(bytesOf(bytes));
    wipe(bytes);
    return out;
}

ossl::Ptr<EVP_PKEY> publicKey(const RsaPublicKey& key)
{
    const auto n = toBn(key.n);
    const auto e = toBn(key.e);
    std::unique_ptr<OSSL_PARAM_BLD, ParamFree> builder(OSSL_PARAM_BLD_new());
    if (!builder)
        throw CryptoBackendError("rsa key import failed");
    ossl::check(OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()), "rsa key import failed");
    ossl::check(OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()), "rsa key import failed");
    // The builder keeps pointers to the pushed numbers and reads them here, so n and e must stay
    // alive until this call is done.
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(builder.get()));
    if (!params)
        throw CryptoBackendError("rsa key import failed");
    const auto ctx = ossl::own(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), "rsa key import failed");
    ossl::check(EVP_PKEY_fromdata_init(ctx.get()), "rsa key import failed");
    EVP_PKEY* raw = nullptr;
    // Just the public parts are imported, so the resulting key can verify but not sign.
    ossl::check(EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()), "rsa key import failed");
    return ossl::Ptr<EVP_PKEY>(raw);
}

bool verify(const RsaPublicKey& key, ByteView message, ByteView signature, int saltLength)
{
    const auto pkey = publicKey(key);
    const auto md = ossl::own(EVP_MD_CTX_new(), "rsa verify failed");
    EVP_PKEY_CTX* pctx = nullptr; // owned by md
    ossl::check(EVP_DigestVerifyInit(md.get(), &pctx, EVP_sha384(), nullptr, pkey.get()), "rsa verify failed");
    // The PSS padding has to be chosen first, because OpenSSL refuses an MGF1 digest or a salt
    // length while another padding mode is set.
    ossl::check(EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING), "rsa verify failed");
    ossl::check(EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha384()), "rsa verify failed");
    ossl::check(EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, saltLength), "rsa verify failed");
    // A mismatch gives 0 and other failures may give a negative value, so nothing but 1 counts as
    // valid.
    return EVP_DigestVerify(md.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

} // namespace

bool rsaPssSha384Verify(const RsaPublicKey& key, ByteView message, ByteView signature, int saltLength) noexcept
{
    try {
        const bool ok = verify(key, message, signature, saltLength);
        // A failed check leaves entries in the thread's OpenSSL error queue; clearing it on both
        // paths keeps them from being taken for the error of a later call.
        ERR_clear_error();
        return ok;
    } catch (...) {
        ERR_clear_error();
        return false;
    }
}

RsaPrivateKey generateRsaKey(int bits)
{
    const auto ctx = ossl::own(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), "rsa keygen failed");
    ossl::check(EVP_PKEY_keygen_init(ctx.get()), "rsa keygen failed");
    ossl::check(EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits), "rsa keygen failed");
    EVP_PKEY* raw = nullptr;
    ossl::check(EVP_PKEY_generate(ctx.get(), &raw), "rsa keygen failed");
    const ossl::Ptr<EVP_PKEY> key(raw);
    const auto part = [&key](const char* name) {
        // Starting from null makes OpenSSL allocate the number, which then belongs to this lambda
        // and is cleared and freed by its owner.
        BIGNUM* raw = nullptr;
        ossl::check(EVP_PKEY_get_bn_param(key.get(), name, &raw), "rsa keygen failed");
        const ossl::Ptr<BIGNUM> owned(raw);
        return fromBn(owned.get());
    };
    return RsaPrivateKey { part(OSSL_PKEY_PARAM_RSA_N), part(OSSL_PKEY_PARAM_RSA_E), part(OSSL_PKEY_PARAM_RSA_D) };
}

QCoro::Task<RsaPrivateKey> generateRsaKeyOnWorker(int bits)
{
    co_return co_await runOnWorker([bits] { return generateRsaKey(bits); });
}

} // namespace velkani
