/*
 * Seals short preview texts with AES-256-GCM under keys passed as base64, and opens them again. A
 * random account key from newNpkB64 goes into pairwiseNpk, which derives one key per peer; seal
 * and sealBound then encrypt with such a key through one shared helper. A key that does not decode
 * to 32 bytes gives none throughout.
 */
#include "app/crypto/session/preview_seal.h"

#include "app/crypto/primitives/aes_gcm.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/digest.h"
#include "app/crypto/primitives/encoding.h"
#include "app/crypto/primitives/random.h"
#include "app/crypto/primitives/strict_utf8.h"
#include "app/crypto/session/session_limits.h"

namespace velkani {
namespace {

std::optional<Secret<32>> keyOf(const QString& b64)
{
    const auto bytes = fromBase64(b64);
    if (!bytes || bytes->size() != 32)
        return std::nullopt;
    return Secret<32>(std::span<const std::uint8_t, 32>(reinterpret_cast<const std::uint8_t*>(bytes->constData()), 32));
}

// UTF-8 with every unpaired surrogate written as U+FFFD (Qt writes "?").
QByteArray utf8Replacing(QString text)
{
    // A valid pair is stepped over as a whole, so what reaches the second branch is unpaired: a
    // low half without its high half, or a high half followed by something else or by the end.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            text[i] = QChar(QChar::ReplacementCharacter);
    }
    return text.toUtf8();
}

std::optional<QString> sealWith(const QString& text, const QString& keyB64, const QByteArray& aad)
{
    const auto key = keyOf(keyB64);
    if (!key)
        return std::nullopt;
    // Cut by UTF-16 units, as the preview length is defined; a half pair
    // left at the cut becomes U+FFFD in the UTF-8.
    const QByteArray plaintext = utf8Replacing(text.left(kPreviewMaxUnits));
    // Each box needs a fresh nonce, since GCM loses its protection when one repeats under the same
    // key.
    const QByteArray nonce = randomBytes(kGcmNonceSize);
    const QByteArray sealed = aes256GcmSeal(key->bytes(),
        std::span<const std::uint8_t, kGcmNonceSize>(
            reinterpret_cast<const std::uint8_t*>(nonce.constData()), kGcmNonceSize),
        bytesOf(plaintext), bytesOf(aad));
    // The nonce leads the box in clear, where open() expects it.
    return base64(bytesOf(nonce + sealed));
}

} // namespace

QString PreviewCrypto::newNpkB64()
{
    return base64(bytesOf(randomBytes(32)));
}

// An HMAC of the peer's account id under the own key: the same inputs give the same key again, and
// different peers get different ones.
QCoro::Task<std::optional<QString>> PreviewCrypto::pairwiseNpk(QString ownKeyB64, QString peerAccountId)
{
    const auto key = keyOf(ownKeyB64);
    if (!key)
        co_return std::nullopt;
    const QByteArray message = utf8(QStringLiteral("velkani/npk/pair/v1|") + peerAccountId);
    const auto mac = hmacSha256(key->bytes(), bytesOf(message));
    co_return base64(ByteView(mac));
}

QCoro::Task<std::optional<QString>> PreviewCrypto::seal(QString text, QString pairwiseKeyB64)
{
    co_return sealWith(text, pairwiseKeyB64, {});
}

QCoro::Task<std::optional<QString>> PreviewCrypto::sealBound(
    QString text, QString pairwiseKeyB64, QString sealedEnvelope)
{
    // The envelope's hash becomes associated data, so the box authenticates only beside that exact
    // envelope.
    const auto digest = sha256(bytesOf(utf8(sealedEnvelope)));
    co_return sealWith(text, pairwiseKeyB64, QByteArrayLiteral("velkani/pv3") + toByteArray(ByteView(digest)));
}

QCoro::Task<std::optional<QString>> PreviewCrypto::open(QString boxB64, QString pairwiseKeyB64)
{
    const auto key = keyOf(pairwiseKeyB64);
    const auto box = fromBase64(boxB64);
    constexpr qsizetype kMin = kGcmNonceSize + kGcmTagSize;
    // Makes sure the nonce can be read from the front; a box of exactly this minimum holds an
    // empty text.
    if (!key || !box || box->size() < kMin)
        co_return std::nullopt;
    const auto plain = aes256GcmOpen(key->bytes(),
        std::span<const std::uint8_t, kGcmNonceSize>(
            reinterpret_cast<const std::uint8_t*>(box->constData()), kGcmNonceSize),
        bytesOf(box->mid(kGcmNonceSize)));
    if (!plain)
        co_return std::nullopt;
    co_return decodeStrictUtf8(bytesOf(*plain));
}

} // namespace velkani
