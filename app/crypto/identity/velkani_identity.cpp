/*
 * Expands one BIP39 seed into separate keys by giving deriveLabelled a different label for each
 * purpose; changing a label changes the key. Both the member and the static derivations get the
 * seed from seedOf, whose slot stays filled until another phrase is used on that thread or
 * forgetSeed runs there. fromMnemonic computes the public values once, while the private pairs are
 * derived again when asked for. Codes, tags and verifiers are then built from derived keys with
 * HMAC, SHA-256 or a further labelled derivation.
 */
#include "app/crypto/identity/velkani_identity.h"

#include "app/crypto/identity/bip39.h"
#include "app/crypto/primitives/argon2id.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/primitives/digest.h"
#include "app/crypto/primitives/encoding.h"

#include <string>

namespace velkani {
namespace {

// One slot per thread: the seed of the last phrase derived from. Work on the
// worker pool never touches it (the PIN stretch gets only the PIN and salt).
struct SeedCache {
    // The trimmed phrase that `seed` belongs to; it means nothing while `seed` is empty.
    QString text;
    std::optional<Secret<64>> seed;
};

SeedCache& seedCache()
{
    // Being thread-local, the slot needs no lock, but each thread that derives fills its own.
    thread_local SeedCache cache;
    return cache;
}

// The id becomes part of the label, so each id gives its own key: "velkani/otk/" with 7 gives
// "velkani/otk/7/v1".
std::string keyIdLabel(const char* head, std::uint32_t keyId)
{
    return head + std::to_string(keyId) + "/v1";
}

// Four letters and a digit from 0 to 7; the caller must pass at least five bytes. Bytes 0, 27, 52,
// 255, 13 give "ABAV5".
QString tagFrom(ByteView five)
{
    QString tag;
    for (int i = 0; i < 4; ++i)
        tag.append(QChar(u'A' + five[std::size_t(i)] % 26));
    tag.append(QChar(u'0' + (five[4] & 7)));
    return tag;
}

QString withPrefix(const char* prefix, const QString& text)
{
    return QString::fromLatin1(prefix) + text;
}

// The raw first-version backup key, which deriveBackupKeyV2 also uses as the first half of its
// input.
Secret<32> backupV1(const QString& phrase)
{
    return deriveLabelled<32>(VelkaniIdentity::seedOf(phrase).bytes(), "velkani/backup/v1");
}

} // namespace

Json RegistrationBundle::toJson() const
{
    Json out;
    out["identity_key"] = identityKey;
    out["signing_key"] = signingKey;
    out["registration_id"] = registrationId;
    out["signed_prekey"] = signedPrekey;
    out["one_time_prekeys"] = oneTimePrekeys;
    // A missing post-quantum value leaves its field out of the JSON instead of writing null.
    if (pqSignedPrekey)
        out["pq_signed_prekey"] = *pqSignedPrekey;
    if (pqSigningKey)
        out["pq_signing_key"] = *pqSigningKey;
    return out;
}

Secret<64> VelkaniIdentity::seedOf(const QString& phrase)
{
    const QString trimmed = phrase.trimmed();
    SeedCache& cache = seedCache();
    if (!cache.seed || cache.text != trimmed) {
        // The seed is stored before the text: if the derivation throws, the slot still holds the
        // old phrase with its own seed.
        cache.seed = bip39::seedOf(trimmed);
        cache.text = trimmed;
    }
    // The caller gets its own copy, so dropping it leaves the cached seed in place.
    return cache.seed->clone();
}

void VelkaniIdentity::forgetSeed()
{
    SeedCache& cache = seedCache();
    cache.seed.reset();
    cache.text.fill(QChar(u'\0'));
    cache.text.clear();
}

VelkaniIdentity VelkaniIdentity::fromMnemonic(const QString& phrase)
{
    VelkaniIdentity id;
    id.m_mnemonic = phrase.trimmed();
    const auto seed = seedOf(id.m_mnemonic);
    id.m_identityKey = X25519KeyPair::fromPrivate(deriveLabelled<32>(seed.bytes(), "velkani/identity/v1")).publicKey();
    id.m_signingKey = Ed25519KeyPair::fromSeed(deriveLabelled<32>(seed.bytes(), "velkani/signing/v1")).publicKey();
    const auto regid = deriveLabelled<2>(seed.bytes(), "velkani/regid/v1");
    // Two bytes, high byte first, cut to 14 bits, so the id lies in 0 to 16383: bytes FF 12 give
    // 0xFF12, then 0x3F12 = 16146.
    id.m_registrationId = ((regid.data()[0] << 8) | regid.data()[1]) & 0x3FFF;
    // The 32-byte hash is 43 characters without padding, of which the first four and last three
    // are shown. shareFingerprintOf strips the prefix and ellipsis added here, so a change of this
    // format must be matched there.
    const QString digest = base64Url(sha256(id.m_identityKey), Padding::Omit);
    id.m_fingerprint = QStringLiteral("velkani:") + digest.left(4) + QChar(0x2026) + digest.right(3);
    return id;
}

VelkaniIdentity VelkaniIdentity::generate()
{
    // 16 bytes are 128 bits; with the 4 checksum bits of BIP39 that is 132, or 12 words of 11
    // bits.
    return fromMnemonic(bip39::generateMnemonic(16));
}

bool VelkaniIdentity::isValidMnemonic(const QString& text)
{
    return bip39::isValidMnemonic(text);
}

QStringList VelkaniIdentity::words() const
{
    // Only the ends of the phrase were trimmed, so two spaces in a row inside it give an empty
    // entry.
    return m_mnemonic.split(QLatin1Char(' '));
}

X25519KeyPair VelkaniIdentity::identityKeyPair() const
{
    // The label must stay the same as in fromMnemonic, or this pair no longer matches
    // m_identityKey.
    return X25519KeyPair::fromPrivate(deriveLabelled<32>(seedOf(m_mnemonic).bytes(), "velkani/identity/v1"));
}

Ed25519KeyPair VelkaniIdentity::signingKeyPair() const
{
    // The label must stay the same as in fromMnemonic, or signatures no longer verify under
    // m_signingKey.
    return Ed25519KeyPair::fromSeed(deriveLabelled<32>(seedOf(m_mnemonic).bytes(), "velkani/signing/v1"));
}

QByteArray VelkaniIdentity::sign(ByteView message) const
{
    const auto sig = signingKeyPair().sign(message);
    return toByteArray(sig);
}

X25519KeyPair VelkaniIdentity::signedPreKeyPair() const
{
    // The 1 in the label is the key_id that buildRegistrationBundle publishes for this key.
    return X25519KeyPair::fromPrivate(deriveLabelled<32>(seedOf(m_mnemonic).bytes(), "velkani/spk/1/v1"));
}

PublicKey32 VelkaniIdentity::signedPreKeyPub() const
{
    return signedPreKeyPair().publicKey();
}

X25519KeyPair VelkaniIdentity::deviceSignedPreKeyPair() const
{
    if (!m_deviceSeed)
        return signedPreKeyPair();
    return X25519KeyPair::fromPrivate(deriveLabelled<32>(m_deviceSeed->bytes(), "velkani/dev-spk/1/v1"));
}

PublicKey32 VelkaniIdentity::deviceSignedPreKeyPub() const
{
    return deviceSignedPreKeyPair().publicKey();
}

X25519KeyPair VelkaniIdentity::oneTimePreKeyPair(std::uint32_t keyId) const
{
    // A pair can be rebuilt from its id alone, so no private one-time key has to be stored. The
    // bundle publishes ids 1 to 50, but any id works here.
    return X25519KeyPair::fromPrivate(
        deriveLabelled<32>(seedOf(m_mnemonic).bytes(), keyIdLabel("velkani/otk/", keyId)));
}

Secret<64> VelkaniIdentity::pqPreKeySeed(std::uint32_t keyId) const
{
    return deriveLabelled<64>(seedOf(m_mnemonic).bytes(), keyIdLabel("velkani/pq-spk/", keyId));
}

Secret<32> VelkaniIdentity::pqSigningSeed() const
{
    return deriveLabelled<32>(seedOf(m_mnemonic).bytes(), "velkani/pq-signing/v1");
}

X25519KeyPair VelkaniIdentity::knockKeyPair() const
{
    return X25519KeyPair::fromPrivate(deriveLabelled<32>(seedOf(m_mnemonic).bytes(), "velkani/discovery-knock/v1"));
}

Secret<32> VelkaniIdentity::echoKey() const
{
    return deriveLabelled<32>(seedOf(m_mnemonic).bytes(), "velkani/echo/v1");
}

Secret<32> VelkaniIdentity::ballotKey() const
{
    return deriveLabelled<32>(seedOf(m_mnemonic).bytes(), "velkani/ballot/v1");
}

RegistrationBundle VelkaniIdentity::buildRegistrationBundle(
    const std::optional<Json>& pqAuth, const std::optional<Json>& pqPrekey) const
{
    const PublicKey32 spk = signedPreKeyPub();
    // The signature covers the 32 raw bytes of the public key, not their base64 text.
    const auto signature = signingKeyPair().sign(spk);

    RegistrationBundle bundle;
    bundle.identityKey = base64(m_identityKey);
    bundle.signingKey = base64(m_signingKey);
    bundle.registrationId = m_registrationId;
    bundle.signedPrekey = Json { { "key_id", 1 }, { "public_key", base64(spk) }, { "signature", base64(signature) } };
    if (pqAuth && pqAuth->is_object() && pqAuth->contains("spk_pq_signature"))
        bundle.signedPrekey["pq_signature"] = pqAuth->at("spk_pq_signature");
    bundle.oneTimePrekeys = Json::array();
    for (std::uint32_t n = 1; n <= 50; ++n)
        bundle.oneTimePrekeys.push_back(
            Json { { "key_id", n }, { "public_key", base64(oneTimePreKeyPair(n).publicKey()) } });
    bundle.pqSignedPrekey = pqPrekey;
    // Asking a JSON value of another type for a string throws, so a key that is not a string is
    // left out.
    if (pqAuth && pqAuth->is_object() && pqAuth->contains("pq_signing_key") && pqAuth->at("pq_signing_key").is_string())
        bundle.pqSigningKey = qstr(pqAuth->at("pq_signing_key").get<std::string>());
    return bundle;
}

QString VelkaniIdentity::deriveDbKey(const QString& phrase)
{
    return hexLower(deriveLabelled<32>(seedOf(phrase).bytes(), "velkani/db/v1").bytes());
}

QString VelkaniIdentity::deriveBackupKey(const QString& phrase)
{
    return base64(backupV1(phrase).bytes());
}

QString VelkaniIdentity::deriveBackupKeyV2(const QString& phrase, const QString& shareB64)
{
    auto share = fromBase64(shareB64);
    if (!share)
        throw CryptoFormatError("backup share is not base64");
    if (share->size() != 32) {
        // The decoded share is wiped on this path too, before the error leaves the function.
        wipe(*share);
        throw CryptoArgumentError("backup share must be 32 bytes");
    }
    const auto v1 = backupV1(phrase);
    // Bytes 0 to 31 are the first-version key and 32 to 63 the share, so the result needs both.
    // The order is part of the derivation: swapping the halves gives another key.
    Secret<64> input;
    std::copy(v1.bytes().begin(), v1.bytes().end(), input.data());
    std::copy(share->cbegin(), share->cend(), reinterpret_cast<char*>(input.data() + 32));
    wipe(*share);
    return base64(deriveLabelled<32>(input.bytes(), "velkani/backup/v2").bytes());
}

Secret<32> VelkaniIdentity::deriveSyncKey(const QString& phrase)
{
    return deriveLabelled<32>(seedOf(phrase).bytes(), "velkani/lan-sync/v1");
}

Secret<32> VelkaniIdentity::deriveCloudSeed(const QString& phrase)
{
    return deriveLabelled<32>(seedOf(phrase).bytes(), "velkani/cloud/sign/v1");
}

// Both texts are taken by value because the coroutine frame must own them across the suspension;
// references could outlive the caller's strings.
QCoro::Task<QString> VelkaniIdentity::derivePinVerifier(QString phrase, QString pin)
{
    Secret<32> pinKey;
    QByteArray salt;
    {
        // The block drops this copy of the seed before the co_await, so the suspended frame holds
        // only the salt and pinKey.
        const auto seed = seedOf(phrase);
        salt = toByteArray(deriveLabelled<16>(seed.bytes(), "velkani/pin-salt/v1").bytes());
        pinKey = deriveLabelled<32>(seed.bytes(), "velkani/pin-key/v1");
    }
    // These parameters are part of the result: with other values the same PIN gives another
    // verifier.
    const auto stretched = co_await argon2idOnWorker(utf8(pin), salt, Argon2Params { 19456, 2, 1 });
    // The stretched PIN comes first and the phrase's key second, so knowing the PIN alone is not
    // enough to compute the verifier.
    Secret<64> input;
    std::copy(stretched.bytes().begin(), stretched.bytes().end(), input.data());
    std::copy(pinKey.bytes().begin(), pinKey.bytes().end(), input.data() + 32);
    co_return base64(deriveLabelled<32>(input.bytes(), "velkani/pin-verifier/v1").bytes());
}

QString VelkaniIdentity::deriveLostCode(const QString& phrase)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    const auto raw = deriveLabelled<15>(seedOf(phrase).bytes(), "velkani/lost-device/v1");
    // 15 bytes are 120 bits: exactly 24 base32 digits, no padding.
    QString code;
    std::uint32_t buffer = 0;
    int bits = 0;
    // Takes five bits at a time from the top, carrying at most four over to the next byte. Bytes
    // FF 00 give the values 31, 28 and 0, so "74A", with one bit left over.
    for (std::uint8_t byte : raw.bytes()) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            // Puts a dash before each further group of four: the length is 4, 9, 14 and so on at
            // that point. The 24 digits get five dashes, 29 characters in all, with none at the
            // end.
            if (code.size() % 5 == 4)
                code.append(QLatin1Char('-'));
            code.append(QLatin1Char(kAlphabet[(buffer >> (bits - 5)) & 31]));
            bits -= 5;
        }
    }
    secureZero(&buffer, sizeof buffer);
    return code;
}

// Characters outside the code's alphabet are dropped, not rejected: "abcd-2e0" becomes "ABCD2E".
// Codes typed in lower case or without dashes therefore give the same proof and verifier.
QString VelkaniIdentity::lostCanonical(const QString& code)
{
    QString out;
    for (QChar c : code.toUpper()) {
        if ((c >= u'A' && c <= u'Z') || (c >= u'2' && c <= u'7'))
            out.append(c);
    }
    return out;
}

// The canonical code is the HMAC key and the account id the message, so a proof holds for one
// account. Lower-casing makes the id's letter case irrelevant.
QString VelkaniIdentity::lostProof(const QString& code, const QString& accountId)
{
    const QByteArray key = utf8(lostCanonical(code));
    const QByteArray message = utf8(withPrefix("velkani-lost-erase-v1:", accountId.toLower()));
    return hexLower(hmacSha256(bytesOf(key), bytesOf(message)));
}

// Depends on the code alone, and its prefix differs from the one in lostProof.
QString VelkaniIdentity::lostVerifier(const QString& code)
{
    return hexLower(sha256(bytesOf(utf8(withPrefix("velkani-lost-v1:", lostCanonical(code))))));
}

QString VelkaniIdentity::echoTag(const Secret<32>& echoKey, const QString& name)
{
    const auto mac = hmacSha256(echoKey.bytes(), bytesOf(utf8(withPrefix("velkani-echo-v1:", name))));
    return tagFrom(mac);
}

QString VelkaniIdentity::echoTagFromPub(ByteView publicKey)
{
    // tagFrom reads five bytes. The question marks cannot come from tagFrom, which puts only
    // letters there, so this text never equals a real tag.
    if (publicKey.size() < 5)
        return QStringLiteral("????0");
    return tagFrom(publicKey);
}

// The same key and id give the same pair each time, while another id gives another pair.
Ed25519KeyPair VelkaniIdentity::echoPseudonymPair(const Secret<32>& echoKey, const QString& echoId)
{
    const std::string label = "velkani/echo-pn/v1:" + echoId.toStdString();
    return Ed25519KeyPair::fromSeed(deriveLabelled<32>(echoKey.bytes(), label));
}

QString VelkaniIdentity::ballotToken(const Secret<32>& ballotKey, const QString& text)
{
    const auto mac = hmacSha256(ballotKey.bytes(), bytesOf(utf8(text)));
    // 22 characters carry 132 of the 256 bits. The text is hashed as given, so a difference in
    // case or spacing gives another token.
    return base64Url(mac, Padding::Omit).left(22);
}

} // namespace velkani
