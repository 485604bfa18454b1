#pragma once

// Non-negative big integers for RSA arithmetic, over OpenSSL's BIGNUM.
// Values are wiped when freed, so a private exponent can be held safely.

#include "app/crypto/primitives/secret.h"

#include <QByteArray>

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>

namespace velkani {

class BigInt {
public:
    BigInt();
    explicit BigInt(std::uint64_t value);
    ~BigInt();
    BigInt(const BigInt& other);
    BigInt& operator=(const BigInt& other);

    // OS2IP: big-endian bytes to an integer.
    static BigInt fromBytes(ByteView bytes);
    // I2OSP: big-endian, left-padded with zeros to exactly `length` bytes.
    // Fails with a range error when the value needs more bytes.
    QByteArray toBytes(std::size_t length) const;

    int bitLength() const noexcept;
    std::size_t byteLength() const noexcept { return static_cast<std::size_t>((bitLength() + 7) / 8); }
    bool isZero() const noexcept;

    BigInt mod(const BigInt& modulus) const;
    BigInt modMul(const BigInt& other, const BigInt& modulus) const;
    BigInt modExp(const BigInt& exponent, const BigInt& modulus) const;
    // None when the value has no inverse modulo `modulus`.
    std::optional<BigInt> modInverse(const BigInt& modulus) const;

    friend std::strong_ordering operator<=>(const BigInt& a, const BigInt& b) noexcept;
    friend bool operator==(const BigInt& a, const BigInt& b) noexcept { return (a <=> b) == 0; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace velkani
