/*
 * Turns phone numbers into secrets and uses these to seal and open beacon boxes. tokensFor fetches
 * the relay's key, blinds each number's labelled message, has the blinded texts signed and
 * unblinds the answers; secretOf then derives a token and a box key from the same signature bytes.
 * sealBox3 encrypts a knock key, a salt and a commitment under that box key, and openBox3 reverses
 * this into a Box3, whose isAccount recomputes the commitment to test an account id. The labels
 * and offsets fix the format, so changing them breaks agreement with existing tokens and boxes.
 */
#include "app/social/discovery/discovery.h"

#include "app/crypto/identity/rsa_bssa_blinding.h"
#include "app/crypto/primitives/aes_gcm.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/digest.h"
#include "app/crypto/primitives/encoding.h"
#include "app/crypto/primitives/random.h"
#include "app/social/discovery/discovery_api.h"
#include "app/social/discovery/phone_numbers.h"

#include <algorithm>
#include <cstring>

namespace velkani {

namespace {

const QByteArray kTokenLabel = QByteArrayLiteral("velkani-discovery-v1:");
const QByteArray kBoxKeyInfo = QByteArrayLiteral("velkani-discovery-box-v2");
constexpr char kBoxPrefix[] = { 'b', '3' };
constexpr qsizetype kBoxNonceAt = 2;
constexpr qsizetype kBoxSealedAt = 14;
// Knock key 32 + salt 16 + commitment 32 = 80; with the 2-byte prefix, 12-byte nonce and 16-byte
// GCM tag that makes the 110 of kBoxBytes.
constexpr std::size_t kBoxPlainBytes = 80;

// The caller must pass at least N bytes; copy_n does not check.
template <std::size_t N> std::array<std::uint8_t, N> firstBytes(ByteView bytes)
{
    std::array<std::uint8_t, N> out {};
    std::copy_n(bytes.begin(), N, out.begin());
    return out;
}

} // namespace

QString DiscSecret::tokenText() const
{
    return Discovery::b64(ByteView(token));
}

QString DiscSecret::boxKeyText() const
{
    return Discovery::b64(ByteView(boxKey.bytes()));
}

bool Box3::isAccount(const QString& accountId) const
{
    const auto expected = Discovery::commitOf(ByteView(salt), accountId);
    return expected.size() == commit.size() && std::equal(expected.begin(), expected.end(), commit.begin());
}

std::optional<QString> Discovery::normalize(const QString& text, const QString& region)
{
    return phone_numbers::e164(text, region);
}

std::optional<QString> Discovery::regionOf(const QString& number)
{
    return phone_numbers::regionOf(number);
}

bool Discovery::isKnownRegion(const QString& region)
{
    return phone_numbers::isKnownRegion(region);
}

QByteArray Discovery::tokenMessage(const QString& number)
{
    return kTokenLabel + number.toUtf8();
}

Secret<32> Discovery::_boxKeyOf(const QByteArray& signature)
{
    Secret<32> key;
    hkdfSha256(bytesOf(signature), {}, bytesOf(kBoxKeyInfo), key.mutableBytes());
    return key;
}

// Hash and HKDF both start from the signature, so the box key cannot be worked out from the token
// alone.
DiscSecret Discovery::secretOf(const QByteArray& signature)
{
    return DiscSecret { sha256(bytesOf(signature)), _boxKeyOf(signature) };
}

QCoro::Task<std::vector<std::optional<DiscSecret>>> Discovery::tokensFor(
    QStringList numbers, DiscoveryApi api, QString relayToken)
{
    auto asking = api.key(relayToken);
    const std::optional<DiscoveryKey> key = co_await std::move(asking);
    if (!key)
        throw DiscoveryError("no_key");
    std::vector<std::optional<DiscSecret>> out;
    out.reserve(size_t(numbers.size()));
    // 450 numbers go out as 200, 200 and 50; a failing request throws out of the loop, and the
    // earlier batches' results are lost.
    for (qsizetype first = 0; first < numbers.size(); first += kBatch) {
        std::vector<RsaBssaBlinding::Blinded> batch;
        QStringList blinded;
        for (const QString& number : numbers.mid(first, kBatch)) {
            const QByteArray message = tokenMessage(number);
            batch.push_back(RsaBssaBlinding::blind(key->n, key->e, bytesOf(message), true));
            blinded.push_back(batch.back().blindedB64);
        }
        auto signing = api.blindSign(relayToken, blinded);
        const std::vector<std::optional<QString>> sigs = co_await std::move(signing);
        // Runs over the batch and not the answer, so a short answer leaves none for the rest and
        // the result keeps one entry per number.
        for (size_t j = 0; j < batch.size(); ++j) {
            const std::optional<QString> signature
                = j < sigs.size() && sigs[j] ? batch[j].ctx.finalize(*sigs[j]) : std::nullopt;
            const std::optional<QByteArray> bytes = signature ? unb64(*signature) : std::nullopt;
            out.push_back(bytes ? std::optional<DiscSecret>(secretOf(*bytes)) : std::nullopt);
        }
    }
    co_return out;
}

QByteArray Discovery::sealBox3(const Secret<32>& boxKey, const PublicKey32& knockKey, const QString& accountId)
{
    // A fresh salt and nonce make two boxes for the same account differ, and their hashes with
    // them.
    const auto salt = _random();
    const auto commit = commitOf(ByteView(salt), accountId);
    QByteArray plain;
    plain.append(reinterpret_cast<const char*>(knockKey.data()), 32);
    plain.append(reinterpret_cast<const char*>(salt.data()), 16);
    plain.append(reinterpret_cast<const char*>(commit.data()), 32);
    std::array<std::uint8_t, kGcmNonceSize> nonce {};
    randomFill(nonce);
    QByteArray box(kBoxPrefix, 2);
    box.append(reinterpret_cast<const char*>(nonce.data()), qsizetype(nonce.size()));
    box.append(aes256GcmSeal(boxKey.bytes(), nonce, bytesOf(plain)));
    wipe(plain);
    return box;
}

std::optional<Box3> Discovery::openBox3(const Secret<32>& boxKey, const QByteArray& box)
{
    // The exact size check keeps the subspan offsets below within range.
    if (box.size() != kBoxBytes || box[0] != kBoxPrefix[0] || box[1] != kBoxPrefix[1])
        return std::nullopt;
    const ByteView bytes = bytesOf(box);
    const auto nonce = firstBytes<kGcmNonceSize>(bytes.subspan(kBoxNonceAt));
    const std::optional<QByteArray> plain = aes256GcmOpen(boxKey.bytes(), nonce, bytes.subspan(kBoxSealedAt));
    if (!plain || size_t(plain->size()) != kBoxPlainBytes)
        return std::nullopt;
    const ByteView p = bytesOf(*plain);
    // Offsets follow sealBox3's order: knock key at 0, salt at 32, commitment at 48. The hash
    // covers the whole sealed box, not the plaintext.
    return Box3 { firstBytes<32>(p), firstBytes<16>(p.subspan(32)), firstBytes<32>(p.subspan(48)), boxHash(box) };
}

std::array<std::uint8_t, 16> Discovery::boxHash(const QByteArray& bytes)
{
    return firstBytes<16>(ByteView(sha256(bytesOf(bytes))));
}

std::array<std::uint8_t, 32> Discovery::commitOf(ByteView salt, const QString& text)
{
    // No separator stands between salt and text; sealBox3 and isAccount both pass a 16-byte salt,
    // which fixes the boundary.
    QByteArray input = toByteArray(salt);
    input.append(text.toUtf8());
    return sha256(bytesOf(input));
}

std::array<std::uint8_t, 16> Discovery::_random()
{
    std::array<std::uint8_t, 16> out {};
    randomFill(out);
    return out;
}

QString Discovery::b64(ByteView bytes)
{
    return base64Url(bytes, Padding::Omit);
}

QString Discovery::b64(const QByteArray& bytes)
{
    return b64(bytesOf(bytes));
}

std::optional<QByteArray> Discovery::unb64(const QString& text)
{
    return fromBase64Url(text);
}

std::optional<Secret<32>> Discovery::keyOf(const QString& text)
{
    const std::optional<QByteArray> bytes = unb64(text);
    // The length is checked first, since memcpy reads 32 bytes regardless.
    if (!bytes || bytes->size() != 32)
        return std::nullopt;
    Secret<32> key;
    std::memcpy(key.mutableBytes().data(), bytes->constData(), 32);
    return key;
}

} // namespace velkani
