/*
 * Opens blobs sealed to a link key pair and derives texts from a passkey's output. For a link,
 * newKeyPair makes the seed and public key, and open later uses that seed with the sender's key
 * from the blob to reach the box key. The passkey side feeds one output through HKDF under
 * different labels, so the recovery secret and the owner tag are separate values.
 */
#include "app/crypto/media/device_seals.h"

#include "app/crypto/media/media_seal.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/primitives/curve25519.h"
#include "app/crypto/primitives/digest.h"
#include "app/crypto/primitives/encoding.h"
#include "app/crypto/primitives/random.h"

#include <string_view>

namespace velkani {
namespace {

// The same in every installation: the passkey answers one fixed salt.
constexpr std::string_view kPrfSaltText = "velkani-passkey-1";
static_assert(kPrfSaltText.size() == 17);

// A view without a terminating zero; the text must outlive it.
ByteView ascii(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

X25519KeyPair pairOfSeed(const QString& seedB64)
{
    auto bytes = fromBase64(seedB64);
    if (!bytes || bytes->size() != 32) {
        // Text that decodes to the wrong length may still be secret, so it is wiped before the
        // error.
        if (bytes)
            wipe(*bytes);
        throw CryptoFormatError("link seed is not 32 bytes of base64");
    }
    Secret<32> seed(std::span<const std::uint8_t, 32>(reinterpret_cast<const std::uint8_t*>(bytes->constData()), 32));
    wipe(*bytes);
    return X25519KeyPair::fromPrivate(std::move(seed));
}

Secret<32> hkdfLabelled(ByteView ikm, std::string_view info)
{
    Secret<32> out;
    // The salt is empty, so the result depends only on the input key and the label.
    hkdfSha256(ikm, {}, ascii(info), out.mutableBytes());
    return out;
}

} // namespace

LinkKeyPair LinkSeal::newKeyPair()
{
    auto seed = randomSecret<32>();
    LinkKeyPair out;
    // The seed must be encoded before the next line moves it into the key pair.
    out.seedB64 = base64(seed.bytes());
    out.pubB64 = base64(X25519KeyPair::fromPrivate(std::move(seed)).publicKey());
    return out;
}

QString LinkSeal::publicOf(const QString& seedB64)
{
    return base64(pairOfSeed(seedB64).publicKey());
}

QByteArray LinkSeal::open(const QByteArray& blob, const QString& seedB64, const QString& requestId)
{
    // The blob is the sender's 32-byte public key followed by the box, so 33 bytes is the shortest
    // that passes here.
    if (blob.size() <= 32)
        throw CryptoFormatError("link blob too short");
    const auto pair = pairOfSeed(seedB64);
    PublicKey32 sender;
    std::copy_n(reinterpret_cast<const std::uint8_t*>(blob.constData()), 32, sender.begin());
    const auto shared = pair.sharedSecret(sender);
    Secret<32> linkKey;
    // The request id is the HKDF salt, so a blob made for one request yields a different box key
    // under another id.
    const QByteArray salt = utf8(requestId);
    hkdfSha256(shared.bytes(), bytesOf(salt), ascii("velkani/link/v2"), linkKey.mutableBytes());
    return MediaCrypto::openBox(bytesOf(blob).subspan(32), linkKey.bytes());
}

std::array<std::uint8_t, 32> PasskeySeal::salt()
{
    return sha256(ascii(kPrfSaltText));
}

QString PasskeySeal::pinRecovery(ByteView prfOutput)
{
    return base64(hkdfLabelled(prfOutput, "velkani door D pin-recovery v1").bytes());
}

QString PasskeySeal::ownerTag(ByteView prfOutput)
{
    const auto key = hkdfLabelled(prfOutput, "velkani door D owner v1");
    // An HMAC of a fixed text, so the tag is the same for the same passkey output and does not
    // contain the derived key itself.
    return base64Url(hmacSha256(key.bytes(), ascii("own")), Padding::Omit);
}

QString PasskeySeal::blobKey(ByteView credentialId)
{
    // Hashing gives a name of 43 URL-safe characters whatever the length of the credential id.
    return base64Url(sha256(credentialId), Padding::Omit);
}

} // namespace velkani
