#include "tests/relay/test_certs.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace velkani::test {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what + " failed");
}

KeyPtr newKey()
{
    KeyPtr key(EVP_EC_gen("prime256v1"));
    check(key != nullptr, "P-256 key generation");
    return key;
}

void addExtension(X509* cert, X509V3_CTX& context, int nid, const char* value)
{
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extension");
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    check(added, "adding an extension");
}

// A certificate for `name`'s key, valid for two days from now, signed by
// the issuer (itself when `issuer` is null) with SHA-256.
CertPtr newCert(const char* name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
    std::initializer_list<std::pair<int, const char*>> extensions)
{
    CertPtr cert(X509_new());
    check(cert != nullptr, "allocation");
    X509* self = cert.get();
    check(X509_set_version(self, 2) == 1, "version");
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool numbered = number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(self)) != nullptr;
    BN_free(number);
    check(numbered, "serial");
    check(X509_gmtime_adj(X509_getm_notBefore(self), 0) != nullptr, "start time");
    check(X509_gmtime_adj(X509_getm_notAfter(self), 2L * 24 * 60 * 60) != nullptr, "end time");
    check(X509_set_pubkey(self, key) == 1, "public key");
    X509_NAME* subject = X509_get_subject_name(self);
    check(X509_NAME_add_entry_by_txt(
              subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(name), -1, -1, 0)
            == 1,
        "subject");
    X509* signer = issuer ? issuer : self;
    check(X509_set_issuer_name(self, X509_get_subject_name(signer)) == 1, "issuer");
    X509V3_CTX context;
    X509V3_set_ctx(&context, signer, self, nullptr, nullptr, 0);
    addExtension(self, context, NID_subject_key_identifier, "hash");
    if (issuer)
        addExtension(self, context, NID_authority_key_identifier, "keyid:always");
    for (const auto& [nid, value] : extensions)
        addExtension(self, context, nid, value);
    check(X509_sign(self, issuer ? issuerKey : key, EVP_sha256()) > 0, "signature");
    return cert;
}

QByteArray textOf(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

QSslCertificate qtCert(X509* cert)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    check(bio != nullptr && PEM_write_bio_X509(bio.get(), cert) == 1, "certificate encoding");
    return QSslCertificate(textOf(bio.get()), QSsl::Pem);
}

QSslKey qtKey(EVP_PKEY* key)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    check(bio != nullptr && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "key encoding");
    return QSslKey(textOf(bio.get()), QSsl::Ec, QSsl::Pem);
}

relay::TlsIdentity issue(X509* ca, EVP_PKEY* caKey, const char* name, const char* sans)
{
    const KeyPtr key = newKey();
    const CertPtr cert = newCert(name, key.get(), ca, caKey,
        { { NID_basic_constraints, "CA:FALSE" }, { NID_ext_key_usage, "serverAuth" }, { NID_subject_alt_name, sans } });
    return { qtCert(cert.get()), qtKey(key.get()), {} };
}

// Made in the process with the crypto library rather than by running the
// openssl command seven times, which cost a relay test's process about a
// tenth of a second of processor time before its first case.
TestCerts make()
{
    const KeyPtr caKey = newKey();
    const CertPtr ca = newCert("Velkani Test CA", caKey.get(), nullptr, nullptr,
        { { NID_basic_constraints, "critical,CA:TRUE" }, { NID_key_usage, "critical,keyCertSign" } });
    TestCerts certs;
    certs.ca = qtCert(ca.get());
    certs.relay = issue(ca.get(), caKey.get(), "relay", "DNS:relay.test,DNS:relay-beta.test");
    certs.imposter = issue(ca.get(), caKey.get(), "imposter", "DNS:imposter.test");
    certs.cells = issue(ca.get(), caKey.get(), "cells", "DNS:*.relay.test");
    return certs;
}

} // namespace

const TestCerts& TestCerts::get()
{
    static const TestCerts certs = make();
    return certs;
}

} // namespace velkani::test
