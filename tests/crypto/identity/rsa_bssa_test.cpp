// RSA blind signatures: a signer holding the private key answers blinded
// values; finalized signatures are checked by python3-cryptography.

#include "app/crypto/identity/rsa_bssa_blinding.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/primitives/encoding.h"
#include "app/crypto/primitives/rsa.h"
#include "tests/crypto/oracle.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

namespace velkani {
namespace {

// Plays an RSA blind signature from both ends: blind turns a message into a blinded text plus a
// context, signBlinded answers with the raw private-key operation, and the context's finalize
// turns that answer into a signature or gives none. An answer fits only the context whose blind
// call made the blinded value, because that context holds the matching blinding factor. Two
// 2048-bit keys are made once and shared by the fixture's tests, the second standing in for a
// foreign signer. A Python script verifies finished signatures, and stored vectors fix the blinded
// value and the signature byte for byte.
class BlindRsa : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Generating 2048-bit keys is slow, so the suite does it once. This key comes from the
        // worker variant and has to be awaited; the second comes from the direct call.
        s_key = new RsaPrivateKey(test::await(generateRsaKeyOnWorker(2048)));
        s_other = new RsaPrivateKey(generateRsaKey(2048));
    }
    static void TearDownTestSuite()
    {
        // The static pointers own the keys; a repeated run of the suite assigns new ones in
        // SetUpTestSuite.
        delete s_key;
        delete s_other;
    }

    // What the relay does: the raw RSA signature of the blinded value.
    static QString signBlinded(const RsaPrivateKey& key, const QString& blindedB64)
    {
        // The decoded optional is dereferenced unchecked, so callers must pass a text that blind
        // itself produced.
        const BigInt m = BigInt::fromBytes(bytesOf(*fromBase64Url(blindedB64)));
        // Computes m^d mod n and asks for the full modulus width, 256 bytes here, so a result with
        // leading zero bytes does not come out short.
        return base64Url(bytesOf(m.modExp(key.d, key.n).toBytes(key.n.byteLength())), Padding::Omit);
    }

    // Runs one complete round with a fresh blind call and s_key as the signer. A refused answer is
    // recorded as a failure and yields an empty string, so the calling test still runs to its end.
    static QString token(const QByteArray& message, bool deterministic)
    {
        auto blinded = RsaBssaBlinding::blind(s_key->n, s_key->e, bytesOf(message), deterministic);
        const auto sig = blinded.ctx.finalize(signBlinded(*s_key, blinded.blindedB64));
        EXPECT_TRUE(sig);
        return sig.value_or(QString());
    }

    static inline RsaPrivateKey* s_key = nullptr;
    static inline RsaPrivateKey* s_other = nullptr;
};

TEST_F(BlindRsa, finalized_signatures_verify_as_pss_sha384_in_python)
{
    const QByteArray discovery("velkani-discovery-v1:+15550001111");
    const QByteArray attune("velkani-echo-attune-v1:echo-1:2024-05-01");
    const QString nHex = QString::fromLatin1(s_key->n.toBytes(s_key->n.byteLength()).toHex());
    const QString eHex = QString::fromLatin1(s_key->e.toBytes(s_key->e.byteLength()).toHex());
    Json cases = Json::array();
    // The salt length travels with each signature because the verifier has to be told it: 0 for
    // the deterministic variant, 48 for the salted one.
    const auto add = [&](const char* name, const QByteArray& message, const QString& sig, int salt) {
        cases.push_back(Json { { "name", name }, { "n", nHex }, { "e", eHex },
            { "message", QString::fromLatin1(message.toHex()) }, { "signature", sig }, { "salt_length", salt } });
    };

    const QString d1 = token(discovery, true);
    const QString d2 = token(discovery, true);
    EXPECT_EQ(d1, d2); // fresh r each time, same signature without salt
    const QString r1 = token(attune, false);
    const QString r2 = token(attune, false);
    EXPECT_NE(r1, r2); // fresh salt
    add("deterministic", discovery, d1, 0);
    add("salted 1", attune, r1, 48);
    add("salted 2", attune, r2, 48);
    // One script run checks all three signatures. Its exit code is the verdict, and its error text
    // is printed when that is not 0.
    const auto run = test::runOracle("identity/oracle/blind_rsa_oracle.py", Json { { "cases", cases } });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
}

TEST_F(BlindRsa, blinded_values_differ_and_have_modulus_length)
{
    const QByteArray message("m");
    // Both calls encode the same message without a salt, so any difference between the two texts
    // comes from the blinding factor alone.
    const auto a = RsaBssaBlinding::blind(s_key->n, s_key->e, bytesOf(message), true);
    const auto b = RsaBssaBlinding::blind(s_key->n, s_key->e, bytesOf(message), true);
    EXPECT_NE(a.blindedB64, b.blindedB64);
    EXPECT_EQ(fromBase64Url(a.blindedB64)->size(), 256);
    EXPECT_FALSE(a.blindedB64.contains(QLatin1Char('=')));
    EXPECT_EQ(a.ctx.k(), 256u);
}

TEST_F(BlindRsa, altered_or_foreign_answers_give_none)
{
    const QByteArray message("velkani-echo-attune-v1:echo-9:2024-05-02");
    auto blinded = RsaBssaBlinding::blind(s_key->n, s_key->e, bytesOf(message));
    const QString answer = signBlinded(*s_key, blinded.blindedB64);

    QByteArray altered = *fromBase64Url(answer);
    // Flipping one bit keeps the answer at 256 bytes, so no length check can catch it; the
    // signature check itself has to.
    altered[100] = char(altered[100] ^ 0x40);
    EXPECT_FALSE(blinded.ctx.finalize(base64Url(bytesOf(altered), Padding::Omit)));
    // The foreign key has the same size, so this answer too is well formed and wrong only in
    // value.
    EXPECT_FALSE(blinded.ctx.finalize(signBlinded(*s_other, blinded.blindedB64)));
    EXPECT_FALSE(blinded.ctx.finalize(QStringLiteral("not base64url!")));
    EXPECT_FALSE(blinded.ctx.finalize(base64Url(bytesOf(altered.left(255)), Padding::Omit)));

    // The answer is accepted with or without its "=" padding.
    const QString padded = base64Url(bytesOf(*fromBase64Url(answer)), Padding::Keep);
    // 256 bytes leave a remainder of 1 when divided by 3, so the padded text ends in "==". Without
    // this assertion the next checks could pass on a text that had no padding at all.
    ASSERT_TRUE(padded.endsWith(QLatin1Char('=')));
    EXPECT_TRUE(blinded.ctx.finalize(padded));
    // The context has refused four answers by now and still yields the signature: a failed
    // finalize does not use it up.
    EXPECT_EQ(blinded.ctx.finalize(answer), blinded.ctx.finalize(padded));
}

// The published vectors of the two deterministic variants (a salted one and
// one without salt), each blinded with its own salt and blinding factor.
TEST(BlindRsaVectors, published_values_come_out_exactly)
{
    const Json file = test::readVectors("identity/data/rsa_blind_signature_vectors.json");
    const auto bytesAt = [](const Json& object, const char* key) {
        return QByteArray::fromHex(QByteArray::fromStdString(object.at(key).get<std::string>()));
    };
    const BigInt n = BigInt::fromBytes(bytesOf(bytesAt(file, "n")));
    const BigInt e = BigInt::fromBytes(bytesOf(bytesAt(file, "e")));
    const QByteArray message = bytesAt(file, "msg");
    // A fixed count keeps the loop from passing on an empty list.
    ASSERT_EQ(file.at("vectors").size(), 2u);
    for (const Json& vector : file.at("vectors")) {
        SCOPED_TRACE(vector.at("name").get<std::string>());
        // The file stores the inverse of the blinding factor while blindWith takes the factor
        // itself, hence the inversion mod n. In small numbers, 7 mod 15 gives 13, since 7 * 13 =
        // 91 = 6 * 15 + 1. A value without an inverse gives none.
        const auto r = BigInt::fromBytes(bytesOf(bytesAt(vector, "inv"))).modInverse(n);
        ASSERT_TRUE(r);
        const QByteArray salt = bytesAt(vector, "salt");
        auto blinded = RsaBssaBlinding::blindWith(n, e, bytesOf(message), bytesOf(salt), *r);
        EXPECT_EQ(fromBase64Url(blinded.blindedB64)->toHex(), bytesAt(vector, "blinded_msg").toHex());
        const auto signature = blinded.ctx.finalize(base64Url(bytesOf(bytesAt(vector, "blind_sig")), Padding::Omit));
        ASSERT_TRUE(signature);
        EXPECT_EQ(fromBase64Url(*signature)->toHex(), bytesAt(vector, "sig").toHex());

        // The other variant's salt length makes the same answer fail its check.
        const QByteArray otherSalt = salt.isEmpty() ? QByteArray(48, '\x05') : QByteArray();
        // The same r unblinds the answer correctly, so the signature inside is genuine. It was
        // made over a salt of the other length, though, and this context checks for its own: 48
        // bytes against 0, or the reverse.
        auto other = RsaBssaBlinding::blindWith(n, e, bytesOf(message), bytesOf(otherSalt), *r);
        EXPECT_FALSE(other.ctx.finalize(base64Url(bytesOf(bytesAt(vector, "blind_sig")), Padding::Omit)));
    }
    // Zero has no inverse mod n, so nothing blinded with it could be unblinded; it is refused by
    // an exception, not by an empty result.
    EXPECT_THROW(RsaBssaBlinding::blindWith(n, e, bytesOf(message), bytesOf(QByteArray()), BigInt(0)), CryptoError);
}

TEST_F(BlindRsa, key_too_small_for_the_encoding_is_refused)
{
    // 512 bits cannot hold a 48-byte hash, a 48-byte salt and the framing.
    const RsaPrivateKey small = generateRsaKey(512);
    // The encoding takes 48 + 48 + 2 = 98 bytes and a 512-bit modulus offers 64. The refusal comes
    // from blind, before there is anything to send to a signer.
    EXPECT_THROW(RsaBssaBlinding::blind(small.n, small.e, bytesOf(QByteArray("m"))), CryptoError);
}

} // namespace
} // namespace velkani
