/*
 * Seals a recovery phrase into printable text under a key derived from a code key, and opens such
 * text again. seal and parse share one byte layout, held in the size constants and in parse's
 * literal offsets, so they must change together. open runs parse, the slow key derivation,
 * decryption and a mnemonic check in that order, and gives the same empty result whichever of them
 * refuses. Phrase and code key pass through normalise on both sides, so differences in case or
 * separators do not change the derived key.
 */
#include "app/crypto/identity/recovery_qr.h"

#include "app/crypto/identity/bip39.h"
#include "app/crypto/primitives/aes_gcm.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/primitives/encoding.h"
#include "app/crypto/primitives/random.h"

namespace velkani {
namespace {

constexpr char kPrefix[] = "VLKQ1.";
// 4 bytes of magic, 2 bytes that must both be 1, 4 of memory size, 1 of passes and 1 of lanes.
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kSaltSize = 16;
// The size of a code with empty ciphertext, the last 4 bytes being the CRC. Reaching it keeps the
// fixed-offset reads in parse within the buffer.
constexpr std::size_t kMinCodeSize = kHeaderSize + kSaltSize + kGcmNonceSize + kGcmTagSize + 4;

// The bounds keep a crafted code from demanding unbounded memory or time.
constexpr std::uint32_t kMaxMemoryKiB = 262144;
constexpr std::uint32_t kMaxPasses = 16;
constexpr std::uint32_t kMaxLanes = 8;

// Parameters written into new codes.
constexpr Argon2Params kSealParams { 19456, 2, 1 };

// Writes the highest byte first: 19456 is 0x4C00 and becomes 00 00 4C 00.
void appendBigEndian(QByteArray& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

std::uint32_t readBigEndian(const QByteArray& bytes, qsizetype at)
{
    std::uint32_t v = 0;
    // The cast matters where char is signed: a byte such as 0x80 would otherwise extend its sign
    // over the bytes already read.
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | std::uint8_t(bytes[at + i]);
    return v;
}

// Needs at least kGcmNonceSize bytes. seal draws exactly that many, and parse cuts that many after
// its size check.
std::span<const std::uint8_t, kGcmNonceSize> nonceOf(const QByteArray& nonce)
{
    return bytesOf(nonce).first<kGcmNonceSize>();
}

} // namespace

std::uint32_t RecoveryQr::crc32(ByteView bytes) noexcept
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        // Reflected CRC-32, one bit at a time: 0 - (crc & 1) is all ones when the low bit is set
        // and zero otherwise, so the polynomial is applied without a branch.
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QString RecoveryQr::normalise(const QString& text)
{
    QStringList pieces;
    QString current;
    // Digits and punctuation only separate: "Alpha-beta 2gamma" becomes "alpha beta gamma".
    for (QChar c : text.toLower()) {
        if (c >= u'a' && c <= u'z') {
            current.append(c);
        } else if (!current.isEmpty()) {
            pieces.append(current);
            current.clear();
        }
    }
    if (!current.isEmpty())
        pieces.append(current);
    return pieces.join(QLatin1Char(' '));
}

// The strings are taken by value because the coroutine still uses phrase after suspending, when a
// caller's temporary could be gone. The phrase is not checked here, yet open refuses one that is
// no valid mnemonic.
QCoro::Task<QString> RecoveryQr::seal(QString phrase, QString codeKey)
{
    // Fresh salt and nonce make two codes for the same phrase and code key differ.
    const QByteArray salt = randomBytes(kSaltSize);
    const QByteArray nonce = randomBytes(kGcmNonceSize);
    const auto key = co_await argon2idOnWorker(utf8(normalise(codeKey)), salt, kSealParams);

    QByteArray plaintext = utf8(normalise(phrase));
    QByteArray body("VLKQ\x01\x01", 6);
    appendBigEndian(body, kSealParams.memoryKiB);
    body.append(char(kSealParams.passes));
    body.append(char(kSealParams.lanes));
    body.append(salt);
    body.append(nonce);
    body.append(aes256GcmSeal(key.bytes(), nonceOf(nonce), bytesOf(plaintext)));
    wipe(plaintext);
    // The CRC covers the bytes written so far and needs no key, so it reveals misreading only; a
    // wrong code key shows up in the GCM tag.
    appendBigEndian(body, crc32(bytesOf(body)));
    co_return QString::fromLatin1(kPrefix) + base64Url(bytesOf(body), Padding::Omit);
}

std::optional<RecoveryQr::Parsed> RecoveryQr::parse(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1String(kPrefix)))
        return std::nullopt;
    const auto bytes = fromBase64Url(QStringView(trimmed).mid(qsizetype(sizeof kPrefix - 1)));
    if (!bytes || std::size_t(bytes->size()) < kMinCodeSize)
        return std::nullopt;
    const qsizetype checkAt = bytes->size() - 4;
    if (readBigEndian(*bytes, checkAt) != crc32(bytesOf(*bytes).first(std::size_t(checkAt))))
        return std::nullopt;
    if (!bytes->startsWith("VLKQ") || (*bytes)[4] != 1 || (*bytes)[5] != 1)
        return std::nullopt;
    Parsed parsed;
    parsed.params.memoryKiB = readBigEndian(*bytes, 6);
    parsed.params.passes = std::uint8_t((*bytes)[10]);
    parsed.params.lanes = std::uint8_t((*bytes)[11]);
    const auto& p = parsed.params;
    if (p.memoryKiB < 1 || p.memoryKiB > kMaxMemoryKiB || p.passes < 1 || p.passes > kMaxPasses || p.lanes < 1
        || p.lanes > kMaxLanes)
        return std::nullopt;
    parsed.salt = bytes->mid(kHeaderSize, kSaltSize);
    parsed.nonce = bytes->mid(kHeaderSize + kSaltSize, kGcmNonceSize);
    // The sealed part fills the space between nonce and CRC, so its length needs no field of its
    // own.
    const qsizetype sealedAt = kHeaderSize + kSaltSize + kGcmNonceSize;
    parsed.sealed = bytes->mid(sealedAt, checkAt - sealedAt);
    return parsed;
}

QCoro::Task<std::optional<QString>> RecoveryQr::open(QString text, QString codeKey)
{
    const auto parsed = parse(text);
    if (!parsed)
        co_return std::nullopt;
    std::optional<Secret<32>> key;
    try {
        key = co_await argon2idOnWorker(utf8(normalise(codeKey)), parsed->salt, parsed->params);
    } catch (const CryptoError&) {
        // libargon2 refuses some in-bounds combinations (memory under
        // 8 KiB per lane); such a code cannot be opened.
        co_return std::nullopt;
    }
    // No plaintext means the tag did not match, as with a wrong code key.
    auto plaintext = aes256GcmOpen(key->bytes(), nonceOf(parsed->nonce), bytesOf(parsed->sealed));
    if (!plaintext)
        co_return std::nullopt;
    const QString phrase = normalise(QString::fromUtf8(*plaintext));
    wipe(*plaintext);
    // Authentic content can still be something other than a phrase, so it is checked before being
    // returned.
    if (!bip39::isValidMnemonic(phrase))
        co_return std::nullopt;
    co_return phrase;
}

QStringList RecoveryQr::generatePassphrase()
{
    // 32 bytes make 24 words, whose checksum sits in the last one. The first seven therefore carry
    // 7 * 11 = 77 random bits, and are not a valid mnemonic themselves.
    return bip39::generateMnemonic(32).split(QLatin1Char(' ')).mid(0, 7);
}

// Tests the prefix only; whether the rest is usable is for parse to decide.
bool RecoveryQr::looksLikeRecovery(const QString& text)
{
    return text.trimmed().startsWith(QLatin1String(kPrefix));
}

QString RecoveryQr::fingerprint(const QString& text)
{
    // 31 characters, the modulus used below; 0, 1, I, L and O are absent.
    static constexpr char kAlphabet[] = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
    // FNV-1a over UTF-16 code units in wrapping 64-bit arithmetic.
    std::uint64_t h = 2166136261u;
    for (QChar c : text.trimmed()) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    h &= 0x7FFFFFFFFFFFFFFFull;
    QString out;
    // Takes base-31 digits, lowest first. Four give 923521 values, so different codes can share a
    // fingerprint.
    for (int i = 0; i < 4; ++i) {
        out.append(QLatin1Char(kAlphabet[h % 31]));
        h /= 31;
    }
    return out;
}

} // namespace velkani
