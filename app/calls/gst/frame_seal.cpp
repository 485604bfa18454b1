/*
 * Derives a frame key from the call's media key and seals or opens single encoded frames with it.
 * The costly derivation runs once, in the constructor; seal and open then leave the object
 * unchanged, so frames do not depend on each other or on their order.
 */
#include "app/calls/gst/frame_seal.h"

#include "app/crypto/primitives/aes_gcm.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/digest.h"
#include "app/crypto/primitives/random.h"

namespace velkani::gst {

FrameKey::FrameKey(const QByteArray& mediaKey, const QByteArray& salt)
{
    pbkdf2HmacSha256(bytesOf(mediaKey), bytesOf(salt), kFrameKeyIterations, m_key.mutableBytes());
}

QByteArray FrameKey::seal(const QByteArray& frame) const
{
    // A 1000-byte frame gives 12 + 1000 + 16 = 1028 bytes. The IV and the sealed output fill the
    // array completely, so it needs no clearing.
    QByteArray sealed(static_cast<qsizetype>(kFrameIvSize + frame.size() + kFrameTagSize), Qt::Uninitialized);
    auto* out = reinterpret_cast<std::uint8_t*>(sealed.data());
    const std::span<std::uint8_t, kFrameIvSize> iv(out, kFrameIvSize);
    randomFill(iv);
    aes256GcmSealInto(m_key.bytes(), iv, bytesOf(frame), {},
        std::span<std::uint8_t>(out + kFrameIvSize, sealed.size() - kFrameIvSize));
    return sealed;
}

std::optional<QByteArray> FrameKey::open(const QByteArray& sealed) const
{
    // A sealed empty frame has 28 bytes, the least that can open. The check also keeps the
    // subtraction below from wrapping.
    if (sealed.size() < static_cast<qsizetype>(kFrameIvSize + kFrameTagSize))
        return std::nullopt;
    const auto* in = reinterpret_cast<const std::uint8_t*>(sealed.constData());
    const std::span<const std::uint8_t, kFrameIvSize> iv(in, kFrameIvSize);
    return aes256GcmOpen(m_key.bytes(), iv, ByteView(in + kFrameIvSize, sealed.size() - kFrameIvSize));
}

} // namespace velkani::gst
