#pragma once

// An RSA private key of the relay's that signs blinded values as they come
// (m^d mod n, RFC 9474's blind signing) and checks RSASSA-PSS signatures
// with SHA-384 under it.

#include <QByteArray>

#include <memory>
#include <optional>

namespace velkani::relay {

class BlindSigningKey {
public:
    // From a PEM private key (as `openssl genrsa` writes it); throws
    // std::runtime_error for anything that is not an RSA key.
    static std::unique_ptr<BlindSigningKey> fromPem(const QByteArray& pem);
    // A fresh key of `bits`; throws std::runtime_error when none is made.
    static std::unique_ptr<BlindSigningKey> generate(int bits);
    ~BlindSigningKey();
    BlindSigningKey(const BlindSigningKey&) = delete;
    BlindSigningKey& operator=(const BlindSigningKey&) = delete;

    // The modulus as big-endian bytes, and the public exponent.
    QByteArray modulus() const;
    qint64 exponent() const;
    // The signature of a blinded value of the modulus length, else none.
    std::optional<QByteArray> rawSign(const QByteArray& blinded) const;
    bool verifyPss(const QByteArray& message, const QByteArray& signature, int saltBytes) const;

private:
    struct Impl;
    explicit BlindSigningKey(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace velkani::relay
