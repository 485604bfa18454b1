// Franking material and tags, and preview boxes, against an independent
// HMAC / HKDF / AES-GCM in Python.

#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/primitives/digest.h"
#include "app/crypto/primitives/random.h"
#include "app/crypto/session/franking.h"
#include "app/crypto/session/preview_seal.h"
#include "tests/crypto/oracle.h"
#include "tests/crypto/session/session_test_util.h"

#include <gtest/gtest.h>

namespace velkani {
namespace {

using test::await;
using test::b64;

// Franking and preview code runs here on random keys, and the same inputs then go to a Python
// script whose answers have to agree. The app's side comes first, because the request for the
// script contains its outputs. In the franking part a bind key leads to tags, a tag goes into a
// stamped payload, and material() has to recover the text from before the stamp. In the preview
// part a pairwise key seals boxes that are opened by the app and by the script. Malformed input is
// checked beside the good cases: a short key given to bindKey() throws, while the preview calls
// return an empty optional.
TEST(Franking, bind_key_tags_and_commitment_match_an_independent_hmac)
{
    const X25519KeyPair identity = X25519KeyPair::generate();
    const X25519KeyPair abuse = X25519KeyPair::generate();
    const QByteArray abusePub = toByteArray(ByteView(abuse.publicKey()));
    const QString id = QStringLiteral("abuse-2026-01");

    // A stamped payload: "v" and "fr" follow the original keys.
    const Json original = { { "text", "hi \u00e9" }, { "at", 12 } };
    const QByteArray k = randomBytes(32);
    // The commitment is an HMAC under k over the dumped text before "v" and "fr" are added. It can
    // be recomputed later only from exactly these bytes, so key order and escaping matter.
    const auto t = hmacSha256(bytesOf(k), bytesOf(QByteArray::fromStdString(original.dump())));
    const QByteArray commitment = toByteArray(ByteView(t));

    const Secret<32> bind = await(Frank::bindKey(identity, abusePub, id));
    // Both calls get a clone, so bind itself is still there for the comparison with the script's
    // bind_key.
    const QByteArray tagBob
        = await(Frank::bindTag(bind.clone(), id, QStringLiteral("acct-a"), QStringLiteral("acct-bob"), commitment));
    const QByteArray tagCarol
        = await(Frank::bindTag(bind.clone(), id, QStringLiteral("acct-a"), QStringLiteral("acct-carol"), commitment));
    // The recipient is the one input that differs between the two calls, so different tags show
    // that a tag holds for one recipient.
    EXPECT_NE(tagBob, tagCarol);

    Json stamped = original;
    stamped["v"] = 1;
    stamped["fr"] = { { "k", b64(k).toStdString() }, { "t", b64(commitment).toStdString() }, { "b", id.toStdString() },
        { "s", b64(tagBob).toStdString() } };
    const auto material = Frank::material(Json::parse(stamped.dump()));
    ASSERT_TRUE(material.has_value());
    // "p" must equal the first dump byte for byte, although material() saw a parsed object with
    // two more keys. Otherwise the HMAC over "p" would not give t.
    EXPECT_EQ((*material)["p"], original.dump());
    EXPECT_EQ((*material)["s"], b64(tagBob).toStdString());

    // payload_text is taken from material() and not from original, so the script's "t" also proves
    // that the recovered text fits the commitment.
    const Json request = { { "frank",
        { { { "ik_priv", b64(toByteArray(identity.privateKey().bytes())).toStdString() },
            { "abuse_pub", b64(abusePub).toStdString() }, { "id", id.toStdString() }, { "sender", "acct-a" },
            { "recipient", "acct-bob" }, { "commitment", b64(commitment).toStdString() }, { "k", b64(k).toStdString() },
            { "payload_text", (*material)["p"] } } } } };
    const test::OracleRun run = test::runOracle("session/oracle/session_oracle.py", request);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.output["frank"][0]["bind_key"], b64(toByteArray(bind.bytes())).toStdString());
    EXPECT_EQ(run.output["frank"][0]["tag"], b64(tagBob).toStdString());
    EXPECT_EQ(run.output["frank"][0]["t"], b64(commitment).toStdString());

    EXPECT_THROW(await(Frank::bindKey(identity, abusePub.left(31), id)), CryptoError);
}

TEST(Franking, incomplete_franking_objects_give_no_material)
{
    // The rows fail in different ways: "b" and "s" absent, "s" a number, "fr" a string, no "fr",
    // and an array in place of an object.
    const Json rows[] = {
        Json { { "text", "hi" }, { "v", 1 }, { "fr", { { "k", "K" }, { "t", "T" } } } },
        Json { { "text", "hi" }, { "fr", { { "k", "K" }, { "t", "T" }, { "b", "B" }, { "s", 5 } } } },
        Json { { "text", "hi" }, { "fr", "K" } },
        Json { { "text", "hi" } },
        Json::array(),
    };
    for (const Json& row : rows) {
        SCOPED_TRACE(row.dump());
        EXPECT_FALSE(Frank::material(row).has_value());
    }
}

TEST(Preview, pairwise_keys_and_boxes_match_an_independent_aes_gcm)
{
    const QString own = PreviewCrypto::newNpkB64();
    const QString pair = *await(PreviewCrypto::pairwiseNpk(own, QStringLiteral("acct-Bob")));
    EXPECT_EQ(await(PreviewCrypto::pairwiseNpk(own, QStringLiteral("acct-Bob"))), pair);
    // The same own key and peer give the same pairwise key again, but the peer id counts by exact
    // case: "acct-Bob" and "acct-bob" lead to different keys.
    EXPECT_NE(await(PreviewCrypto::pairwiseNpk(own, QStringLiteral("acct-bob"))), pair);

    const QString exact = QString(120, QLatin1Char('x'));
    const QString longer = exact + QLatin1Char('y');
    // Previews are cut at 120 UTF-16 units. This text has 119 + 2 = 121 units, so the cut falls
    // inside the emoji's surrogate pair, and the lone half comes back as U+FFFD.
    const QString splitPair = QString(119, QLatin1Char('x')) + QStringLiteral("\U0001F600");
    const QString envelope = QStringLiteral("ss2.AAAA");
    const QString box = *await(PreviewCrypto::seal(QStringLiteral("short"), pair));
    const QString bound = *await(PreviewCrypto::sealBound(QStringLiteral("bound"), pair, envelope));
    // Sealing the same text twice gives different boxes, so the tests compare opened text and not
    // box text.
    EXPECT_NE(*await(PreviewCrypto::seal(QStringLiteral("short"), pair)), box);

    EXPECT_EQ(await(PreviewCrypto::open(box, pair)), QStringLiteral("short"));
    EXPECT_EQ(await(PreviewCrypto::open(*await(PreviewCrypto::seal(exact, pair)), pair)), exact);
    EXPECT_EQ(await(PreviewCrypto::open(*await(PreviewCrypto::seal(longer, pair)), pair)), exact);
    EXPECT_EQ(await(PreviewCrypto::open(*await(PreviewCrypto::seal(splitPair, pair)), pair)),
        QString(119, QLatin1Char('x')) + QChar(0xFFFD));
    // A box from sealBound() does not open without its envelope, even under the right key.
    EXPECT_FALSE(await(PreviewCrypto::open(bound, pair)).has_value());
    EXPECT_FALSE(await(PreviewCrypto::open(box, own)).has_value());
    EXPECT_FALSE(await(PreviewCrypto::open(b64(QByteArray(27, 0)), pair)).has_value());
    EXPECT_FALSE(await(PreviewCrypto::seal(QStringLiteral("x"), b64(QByteArray(31, 0)))).has_value());
    EXPECT_FALSE(await(PreviewCrypto::pairwiseNpk(QStringLiteral("%%"), QStringLiteral("p"))).has_value());

    // The second and third entries hold the same box and differ in the envelope's last character.
    // The script must read "bound" with the first envelope and give null with the other, which
    // shows that the envelope text is authenticated.
    const Json request = { { "preview",
        {
            { { "own_key", own.toStdString() }, { "peer", "acct-Bob" }, { "box", box.toStdString() } },
            { { "own_key", own.toStdString() }, { "peer", "acct-Bob" }, { "box", bound.toStdString() },
                { "envelope", envelope.toStdString() } },
            { { "own_key", own.toStdString() }, { "peer", "acct-Bob" }, { "box", bound.toStdString() },
                { "envelope", "ss2.AAAB" } },
        } } };
    const test::OracleRun run = test::runOracle("session/oracle/session_oracle.py", request);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.output["preview"][0]["pairwise"], pair.toStdString());
    EXPECT_EQ(run.output["preview"][0]["text"], "short");
    EXPECT_EQ(run.output["preview"][1]["text"], "bound");
    EXPECT_TRUE(run.output["preview"][2]["text"].is_null());
}

} // namespace
} // namespace velkani
