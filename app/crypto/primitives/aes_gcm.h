#pragma once

// AES-256-GCM with a 12-byte nonce and a 16-byte tag appended to the
// ciphertext.

#include "app/crypto/primitives/secret.h"

#include <QByteArray>

#include <optional>

namespace velkani {

inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;

// Ciphertext followed by the tag.
QByteArray aes256GcmSeal(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, kGcmNonceSize> nonce,
    ByteView plaintext, ByteView aad = {});

// The plaintext, or none when the input is shorter than a tag or does not
// authenticate under this key, nonce and associated data.
std::optional<QByteArray> aes256GcmOpen(std::span<const std::uint8_t, 32> key,
    std::span<const std::uint8_t, kGcmNonceSize> nonce, ByteView ciphertextAndTag, ByteView aad = {});

// The same two into a buffer of the caller's, for callers that seal or open
// many large inputs and keep their buffers. `out` holds exactly the result's
// length (the plaintext's plus a tag, or the input's less one), else
// CryptoArgumentError "output length". Opening gives false, with `out`
// wiped, where aes256GcmOpen gives none.
void aes256GcmSealInto(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, kGcmNonceSize> nonce,
    ByteView plaintext, ByteView aad, std::span<std::uint8_t> out);
bool aes256GcmOpenInto(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, kGcmNonceSize> nonce,
    ByteView ciphertextAndTag, ByteView aad, std::span<std::uint8_t> out);

} // namespace velkani
