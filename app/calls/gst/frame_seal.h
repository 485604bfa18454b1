#pragma once

// The sealed frame: a fresh random 12-byte IV, then the AES-256-GCM
// ciphertext of the whole encoded frame and its 16-byte tag. The frame key
// is PBKDF2-HMAC-SHA-256 over the call's media key with the key provider's
// salt. One key serves both directions and every track, so IVs are random,
// never counters that two senders could repeat.

#include "app/crypto/primitives/secret.h"

#include <QByteArray>

#include <optional>

namespace velkani::gst {

inline constexpr int kFrameKeyIterations = 100'000;
inline constexpr std::size_t kFrameIvSize = 12;
inline constexpr std::size_t kFrameTagSize = 16;

class FrameKey {
public:
    FrameKey(const QByteArray& mediaKey, const QByteArray& salt);
    QByteArray seal(const QByteArray& frame) const;
    // None when the frame does not open under this key.
    std::optional<QByteArray> open(const QByteArray& sealed) const;

private:
    Secret<32> m_key;
};

} // namespace velkani::gst
