#pragma once

// Hashes, MACs and key derivations over OpenSSL: SHA-256/384/512,
// HMAC-SHA-256, HKDF-SHA-256 (RFC 5869) and PBKDF2 (RFC 8018) with
// HMAC-SHA-256 or HMAC-SHA-512.

#include "app/crypto/primitives/secret.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace velkani {

std::array<std::uint8_t, 32> sha256(ByteView data);

// SHA-256 over input that arrives in pieces, for data too large to hold
// whole. `finish` ends the digest; a further add or finish fails with
// CryptoArgumentError.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(ByteView data);
    std::array<std::uint8_t, 32> finish();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};
std::array<std::uint8_t, 48> sha384(ByteView data);
std::array<std::uint8_t, 64> sha512(ByteView data);

std::array<std::uint8_t, 32> hmacSha256(ByteView key, ByteView message);

// HKDF with HMAC-SHA-256; an empty salt is the RFC's default salt.
void hkdfSha256(ByteView ikm, ByteView salt, ByteView info, std::span<std::uint8_t> out);

// The labelled derivation: HKDF-SHA-256 of the input with no salt and the
// label's UTF-8 bytes as info. Call sites spell the label out, so each
// purpose's label is visible where its key is made.
template <std::size_t N> Secret<N> deriveLabelled(ByteView input, std::string_view label)
{
    Secret<N> out;
    hkdfSha256(
        input, {}, ByteView(reinterpret_cast<const std::uint8_t*>(label.data()), label.size()), out.mutableBytes());
    return out;
}

// PBKDF2 fails with CryptoArgumentError for an iteration count below 1.
void pbkdf2HmacSha256(ByteView password, ByteView salt, int iterations, std::span<std::uint8_t> out);
void pbkdf2HmacSha512(ByteView password, ByteView salt, int iterations, std::span<std::uint8_t> out);

} // namespace velkani
