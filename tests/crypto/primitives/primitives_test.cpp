// The primitive wrappers against published vectors, including rows that
// must fail, and the encoders' edge cases.

#include "app/crypto/primitives/aes_gcm.h"
#include "app/crypto/primitives/argon2id.h"
#include "app/crypto/primitives/big_int.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/constant_time.h"
#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/primitives/curve25519.h"
#include "app/crypto/primitives/digest.h"
#include "app/crypto/primitives/encoding.h"
#include "tests/crypto/oracle.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

namespace velkani {
namespace {

using test::fromHex;

// Throws when the row lacks the key or holds something other than a string, so a broken row fails
// the test.
QByteArray hexOf(const Json& row, const char* key)
{
    return fromHex(row.at(key).get<std::string>());
}

// The input must hold at least N bytes, because first<N>() takes that many from the front; longer
// input is cut to N.
template <std::size_t N> Secret<N> secretOf(const QByteArray& bytes)
{
    return Secret<N>(bytesOf(bytes).first<N>());
}

// Copies a fixed 32 bytes, so the input must be at least that long.
PublicKey32 publicOf(const QByteArray& bytes)
{
    PublicKey32 out {};
    std::copy_n(bytesOf(bytes).begin(), 32, out.begin());
    return out;
}

// Parses the vector file once for the whole suite and shares it through the static member. The
// tests only read it, so their running order does not matter.
class PrimitiveVectors : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_vectors = test::readVectors("primitives/data/primitive_vectors.json"); }
    static inline Json s_vectors;
};

TEST_F(PrimitiveVectors, hashes_macs_and_kdfs_match_published_outputs)
{
    for (const auto& row : s_vectors.at("digest")) {
        SCOPED_TRACE(row.at("name").get<std::string>());
        const QByteArray in = hexOf(row, "input");
        const std::string alg = row.at("alg");
        // A row whose alg is neither sha256 nor sha384 is hashed with SHA-512, so a new algorithm
        // in the data needs its own branch here.
        QByteArray out = alg == "sha256" ? toByteArray(sha256(bytesOf(in)))
            : alg == "sha384"            ? toByteArray(sha384(bytesOf(in)))
                                         : toByteArray(sha512(bytesOf(in)));
        EXPECT_EQ(out, hexOf(row, "output"));
    }
    for (const auto& row : s_vectors.at("hmac_sha256")) {
        SCOPED_TRACE(row.at("name").get<std::string>());
        EXPECT_EQ(
            toByteArray(hmacSha256(bytesOf(hexOf(row, "key")), bytesOf(hexOf(row, "message")))), hexOf(row, "output"));
    }
    for (const auto& row : s_vectors.at("hkdf_sha256")) {
        SCOPED_TRACE(row.at("name").get<std::string>());
        const QByteArray expected = hexOf(row, "output");
        // The size of the output buffer sets how many bytes are derived; taking it from the
        // expected value lets rows differ in length.
        QByteArray out(expected.size(), '\0');
        hkdfSha256(bytesOf(hexOf(row, "ikm")), bytesOf(hexOf(row, "salt")), bytesOf(hexOf(row, "info")),
            std::span(reinterpret_cast<std::uint8_t*>(out.data()), std::size_t(out.size())));
        EXPECT_EQ(out, expected);
    }
    for (const auto& row : s_vectors.at("pbkdf2_sha512")) {
        SCOPED_TRACE(row.at("name").get<std::string>());
        const QByteArray expected = hexOf(row, "output");
        QByteArray out(expected.size(), '\0');
        pbkdf2HmacSha512(bytesOf(hexOf(row, "password")), bytesOf(hexOf(row, "salt")), row.at("iterations"),
            std::span(reinterpret_cast<std::uint8_t*>(out.data()), std::size_t(out.size())));
        EXPECT_EQ(out, expected);
    }
    for (const auto& row : s_vectors.at("argon2id")) {
        SCOPED_TRACE(row.at("name").get<std::string>());
        // The braces fill the parameters by position: memory, passes, then lanes.
        const Argon2Params params { row.at("memory"), row.at("passes"), row.at("lanes") };
        const auto key = test::await(argon2idOnWorker(hexOf(row, "password"), hexOf(row, "salt"), params));
        EXPECT_EQ(toByteArray(key.bytes()), hexOf(row, "output"));
    }
}

TEST_F(PrimitiveVectors, labelled_derivation_is_hkdf_without_salt)
{
    // The RFC's default salt is HashLen zero bytes; the labelled form must
    // agree with an explicit all-zero salt.
    const QByteArray ikm = fromHex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
    // The label plays the part of HKDF's info, so the explicit call below passes the same 13
    // characters there.
    const auto labelled = deriveLabelled<32>(bytesOf(ikm), "velkani/db/v1");
    QByteArray explicitSalt(32, '\0');
    QByteArray out(32, '\0');
    const QByteArray info("velkani/db/v1");
    hkdfSha256(
        bytesOf(ikm), bytesOf(explicitSalt), bytesOf(info), std::span(reinterpret_cast<std::uint8_t*>(out.data()), 32));
    EXPECT_EQ(toByteArray(labelled.bytes()), out);
}

TEST_F(PrimitiveVectors, curve25519_keys_agree_and_signatures_check)
{
    for (const auto& row : s_vectors.at("x25519")) {
        SCOPED_TRACE(row.at("name").get<std::string>());
        const auto pair = X25519KeyPair::fromPrivate(secretOf<32>(hexOf(row, "private")));
        EXPECT_EQ(toByteArray(pair.publicKey()), hexOf(row, "public"));
        EXPECT_EQ(toByteArray(pair.sharedSecret(publicOf(hexOf(row, "peer"))).bytes()), hexOf(row, "shared"));
    }
    // A low-order point gives an all-zero secret, which must not be used.
    const auto pair = X25519KeyPair::generate();
    EXPECT_THROW(pair.sharedSecret(PublicKey32 {}), CryptoBackendError);

    for (const auto& row : s_vectors.at("ed25519")) {
        SCOPED_TRACE(row.at("name").get<std::string>());
        const QByteArray message = hexOf(row, "message");
        const QByteArray signature = hexOf(row, "signature");
        const PublicKey32 pub = publicOf(hexOf(row, "public"));
        EXPECT_EQ(ed25519Verify(pub, bytesOf(message), bytesOf(signature)), row.at("valid").get<bool>());
        // Only valid rows are signed again from their seed. Ed25519 signing is deterministic, so
        // the result must equal the published signature byte for byte.
        if (row.at("valid").get<bool>()) {
            const auto signer = Ed25519KeyPair::fromSeed(secretOf<32>(hexOf(row, "seed")));
            EXPECT_EQ(signer.publicKey(), pub);
            EXPECT_EQ(toByteArray(signer.sign(bytesOf(message))), signature);
        }
    }
    // An Ed25519 signature is 64 bytes; one of 63 must be answered with false, not with an
    // exception.
    EXPECT_FALSE(ed25519Verify(PublicKey32 {}, {}, bytesOf(QByteArray(63, 'x'))));
}

TEST_F(PrimitiveVectors, aes_gcm_seals_and_refuses_tampered_input)
{
    for (const auto& row : s_vectors.at("aes256gcm")) {
        SCOPED_TRACE(row.at("name").get<std::string>());
        const auto key = secretOf<32>(hexOf(row, "key"));
        const QByteArray nonce = hexOf(row, "nonce");
        // This is a view into nonce, which is therefore a named variable: a view of a temporary
        // would dangle after this statement.
        const auto nonceSpan = bytesOf(nonce).first<kGcmNonceSize>();
        const QByteArray aad = hexOf(row, "aad");
        const QByteArray sealed = hexOf(row, "sealed");
        // Opening is tried before the row's verdict is looked at, so good and bad rows take the
        // same path. No separate tag is passed, so sealed has to carry it.
        const auto opened = aes256GcmOpen(key.bytes(), nonceSpan, bytesOf(sealed), bytesOf(aad));
        if (row.at("valid").get<bool>()) {
            const QByteArray plaintext = hexOf(row, "plaintext");
            // With key, nonce and additional data fixed, GCM has no random input, so sealing must
            // reproduce the published bytes exactly.
            EXPECT_EQ(aes256GcmSeal(key.bytes(), nonceSpan, bytesOf(plaintext), bytesOf(aad)), sealed);
            ASSERT_TRUE(opened);
            EXPECT_EQ(*opened, plaintext);
        } else {
            EXPECT_FALSE(opened);
        }
    }
}

TEST(Encoding, base64_forms_round_trip_and_reject_foreign_alphabets)
{
    // The bits of fb ff 01 split into 62, 63, 60 and 1, which standard base64 writes as +/8B and
    // the URL form as -_8B.
    const QByteArray bytes = fromHex("fbff01"); // uses both 62 and 63
    const QByteArray two = fromHex("fbff"); // needs one "="
    EXPECT_EQ(base64(bytesOf(bytes)), QStringLiteral("+/8B"));
    EXPECT_EQ(base64Url(bytesOf(bytes), Padding::Omit), QStringLiteral("-_8B"));
    EXPECT_EQ(base64(bytesOf(two)), QStringLiteral("+/8="));
    EXPECT_EQ(base64Url(bytesOf(two), Padding::Keep), QStringLiteral("-_8="));
    EXPECT_EQ(base64Url(bytesOf(two), Padding::Omit), QStringLiteral("-_8"));

    // Decoding accepts text with or without its padding, in both alphabets.
    EXPECT_EQ(fromBase64Url(u"-_8"), two);
    EXPECT_EQ(fromBase64Url(u"-_8="), two);
    EXPECT_EQ(fromBase64(u"+/8="), two);
    EXPECT_EQ(fromBase64(u"+/8"), two);
    EXPECT_EQ(fromBase64(u""), QByteArray());
    // In turn: the standard alphabet, a character in neither alphabet, a lone character whose six
    // bits cannot make a byte, a non-ASCII letter, and too much padding.
    for (const char16_t* bad : { u"+/8=", u"-_8!", u"A", u"-_8\u00e9", u"-_8===" })
        EXPECT_FALSE(fromBase64Url(bad)) << QString::fromUtf16(bad).toStdString();
    EXPECT_FALSE(fromBase64(u"-_8="));
    EXPECT_EQ(hexLower(bytesOf(bytes)), QStringLiteral("fbff01"));
}

TEST(ConstantTime, unequal_lengths_and_last_byte_differences_are_unequal)
{
    const QByteArray a("abcdef");
    EXPECT_TRUE(constantTimeEqual(bytesOf(a), bytesOf(QByteArray("abcdef"))));
    EXPECT_FALSE(constantTimeEqual(bytesOf(a), bytesOf(QByteArray("abcdeg"))));
    // The shorter text is a prefix of the longer, so a comparison limited to the common length
    // would call them equal.
    EXPECT_FALSE(constantTimeEqual(bytesOf(a), bytesOf(QByteArray("abcde"))));
    EXPECT_TRUE(constantTimeEqual(ByteView {}, ByteView {}));
}

TEST(SecretBytes, moved_from_secret_is_wiped)
{
    Secret<4> a;
    a.data()[0] = 7;
    Secret<4> b(std::move(a));
    EXPECT_EQ(b.data()[0], 7);
    EXPECT_EQ(a.data()[0], 0); // NOLINT(bugprone-use-after-move): the wipe is the point
}

TEST(BigIntBytes, i2osp_pads_to_length_and_refuses_overflow)
{
    // Leading zeros are not part of the value, so the length is two. toBytes(4) puts them back,
    // and toBytes(1) throws rather than drop the high byte.
    const BigInt v = BigInt::fromBytes(bytesOf(fromHex("0000ff01")));
    EXPECT_EQ(v.byteLength(), 2u);
    EXPECT_EQ(v.toBytes(4), fromHex("0000ff01"));
    EXPECT_THROW(v.toBytes(1), CryptoRangeError);
    // 5 and 10 share the factor 5, so there is no inverse. 3 has the inverse 7, since 3 * 7 = 21
    // leaves 1 modulo 10.
    EXPECT_EQ(BigInt(5).modInverse(BigInt(10)), std::nullopt);
    EXPECT_EQ(*BigInt(3).modInverse(BigInt(10)), BigInt(7));
    // 4^13 is 67108864, and taking away 497 * 135027 = 67108419 leaves 445.
    EXPECT_EQ(BigInt(4).modExp(BigInt(13), BigInt(497)), BigInt(445));
}

} // namespace
} // namespace velkani
