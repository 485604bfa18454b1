// Sealed sender: envelopes of both versions open for their recipient only;
// every malformed or foreign text gives none; and the independent script
// (python3-cryptography with ML-KEM-1024 by @noble/post-quantum) opens the
// app's envelopes and makes envelopes the app opens.

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/pq/pq_kat.h"
#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/session/pq_prekeys.h"
#include "app/crypto/session/sealed_sender.h"
#include "app/crypto/session/wire_pack.h"
#include "tests/crypto/oracle.h"
#include "tests/crypto/session/real_pq_library.h"
#include "tests/crypto/session/session_test_util.h"
#include "tests/support/prerequisite.h"

#include <QDir>

#include <gtest/gtest.h>

namespace velkani {
namespace {

using test::await;
using test::b64;

// Sealed envelopes are made for one recipient, bob, and opened again, first by the app alone and
// later against an independent script. seal() needs the recipient's identity key, ML-KEM key and
// account id, and open() needs the matching private parts and the same id. Failures take two
// forms: seal() throws on keys of the wrong size, while open() gives an empty optional for text it
// cannot accept. Two further tests need no keys: they feed raw plaintext to readPlaintext() and
// peer records to PeerSealInfo.
const QString kBob = QStringLiteral("acct-bob");

// Bob's identity and his prekey pair are made once and shared, and the tests only read them.
class Sealed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(test::kRealPq);
        bob.emplace(VelkaniIdentity::generate());
        ASSERT_TRUE(await(PqKat::run()).passed);
        // The optional is dereferenced at once, which is sound only after the self-test above has
        // passed. Key id 2 is the ML-KEM-1024 pair.
        prekey.emplace(*await(PqPrekey::keyPair(*bob, 2)));
    }
    static void TearDownTestSuite()
    {
        bob.reset();
        prekey.reset();
    }

    // The recipient id is a separate argument, while the keys are always bob's. A test can thus
    // seal with the right keys for the wrong id, and the id alone decides the outcome.
    static QString sealToBob(const QString& sender, const QString& content, bool v2, const QString& recipient = kBob)
    {
        return await(SealedSender::seal(
            sender, content, toByteArray(ByteView(bob->identityKey())), prekey->publicKey(), recipient, v2));
    }
    static std::optional<SealedOpened> openAsBob(const QString& text, const QString& self = kBob)
    {
        return await(SealedSender::open(bob->identityKeyPair(), prekey->secretKey(), self, text));
    }

    static inline std::optional<VelkaniIdentity> bob;
    static inline std::optional<PqKeyPair> prekey;
};

TEST_F(Sealed, both_versions_open_for_the_recipient_with_or_without_a_preview_suffix)
{
    const QString content = QStringLiteral("eyJ0IjoibXNnIiwibXNnIjp7fX0=");
    for (bool v2 : { false, true }) {
        SCOPED_TRACE(v2 ? "ss2" : "ss1");
        const QString text = sealToBob(QStringLiteral("acct-al\u00efce"), content, v2);
        EXPECT_TRUE(text.startsWith(v2 ? QStringLiteral("ss2.") : QStringLiteral("ss1.")));
        // Whatever follows the first "~" must not disturb opening, so the bare text and the text
        // with a suffix have to give the same sender and content.
        for (const QString& t : { text, text + QStringLiteral("~any suffix~") }) {
            const auto opened = openAsBob(t);
            ASSERT_TRUE(opened.has_value());
            EXPECT_EQ(opened->from, QStringLiteral("acct-al\u00efce"));
            EXPECT_EQ(opened->inner, content);
        }
    }
}

TEST_F(Sealed, foreign_truncated_or_empty_envelopes_give_none)
{
    const QString v1 = sealToBob(QStringLiteral("a"), QStringLiteral("c"), false);
    const QString v2 = sealToBob(QStringLiteral("a"), QStringLiteral("c"), true);
    // mid(4) takes off the "ss1." prefix, leaving the base64 of the binary body that the rows
    // below cut and alter.
    const QByteArray body = fromBase64(QStringView(v1).mid(4)).value();
    struct Row {
        const char* name;
        QString text;
        QString self = kBob;
    };
    // The first two rows test the recipient id from both sides: a right envelope opened under
    // another id, and an envelope made for another id opened under bob's. Swapping the prefixes
    // shows that a body opens under its own version only. The flipped bit leaves the length as it
    // was: 1612 bytes, one altered byte, then the rest from 1613. Sealing an empty sender or
    // content does not throw, so those rows too are judged by what open() gives.
    const Row rows[] = {
        { "another recipient id", v1, QStringLiteral("acct-eve") },
        { "sealed for another recipient id",
            sealToBob(QStringLiteral("a"), QStringLiteral("c"), true, QStringLiteral("acct-eve")) },
        { "v1 body behind the v2 prefix", QStringLiteral("ss2.") + v1.mid(4) },
        { "v2 body behind the v1 prefix", QStringLiteral("ss1.") + v2.mid(4) },
        { "truncated by one byte", QStringLiteral("ss1.") + b64(body.left(body.size() - 1)) },
        { "1627-byte body", QStringLiteral("ss1.") + b64(body.left(1627)) },
        { "flipped ciphertext bit",
            QStringLiteral("ss1.") + b64(body.left(1612) + char(body[1612] ^ 1) + body.mid(1613)) },
        { "not base64", QStringLiteral("ss1.@@@@") },
        { "empty sender v1", sealToBob(QString(), QStringLiteral("c"), false) },
        { "empty sender v2", sealToBob(QString(), QStringLiteral("c"), true) },
        { "empty content v1", sealToBob(QStringLiteral("a"), QString(), false) },
        { "empty content v2", sealToBob(QStringLiteral("a"), QString(), true) },
        { "capital prefix", QStringLiteral("SS1.") + v1.mid(4) },
        { "leading blank", QStringLiteral(" ") + v1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(openAsBob(row.text, row.self).has_value(), false);
    }
}

TEST_F(Sealed, wrong_key_sizes_are_refused_with_their_texts)
{
    const QByteArray ik = toByteArray(ByteView(bob->identityKey()));
    EXPECT_EQ(test::failureOf([&] {
        await(
            SealedSender::seal(QStringLiteral("a"), QStringLiteral("c"), ik.left(31), prekey->publicKey(), kBob, true));
    }),
        "identity key");
    EXPECT_EQ(test::failureOf([&] {
        // 1184 bytes is a full ML-KEM-768 key, so this row also shows that a key of the smaller
        // parameter set is not taken for the ML-KEM-1024 one.
        await(SealedSender::seal(
            QStringLiteral("a"), QStringLiteral("c"), ik, prekey->publicKey().left(1184), kBob, true));
    }),
        "pq ek");
}

TEST(SealedPlaintext, plaintext_forms_are_read_strictly)
{
    // Builds a version 2 plaintext: one byte of value 2, the sender's length, the sender's bytes,
    // and the packed content. The length bytes are passed in raw, so a row can make them disagree
    // with the sender.
    auto v2 = [](QByteArray lengthBytes, QByteArray sender, QString content) {
        return QByteArray(1, 2) + lengthBytes + sender + WirePack::pack(content);
    };
    const QByteArray sender128(128, 'a');
    // The length has seven bits in each byte, lowest first, and the top bit says that more follow.
    // 80 01 therefore reads as 0 + 1 * 128 = 128, the first length that needs two bytes.
    const auto long128
        = SealedSender::readPlaintext(true, v2(QByteArray::fromHex("8001"), sender128, QStringLiteral("c")));
    ASSERT_TRUE(long128.has_value());
    EXPECT_EQ(long128->from.size(), 128);
    struct Row {
        const char* name;
        bool v2;
        QByteArray plain;
    };
    // The six length bytes 81 80 80 80 80 00 add up to 1, which fits the sender "a", so their
    // number alone is the reason for refusal. The next row is cut to 02 05 61, a length of five
    // with one byte left. In the packing row the header 02 01 61 is good and the two bytes after
    // it are not. The version 1 rows show that "f" and "c" must both be there, with "f" a string,
    // in a JSON object.
    const Row rows[] = {
        { "six length bytes", true, v2(QByteArray::fromHex("8180808080") + char(0), "a", QStringLiteral("c")) },
        { "length past the end", true, v2(QByteArray::fromHex("05"), "a", QString()).left(3) },
        { "wrong version byte", true,
            QByteArray(1, 1) + QByteArray::fromHex("01") + "a" + WirePack::pack(QStringLiteral("c")) },
        { "empty", true, QByteArray() },
        { "bad UTF-8 sender", true, v2(QByteArray::fromHex("01"), "\xff", QStringLiteral("c")) },
        { "bad packing", true, QByteArray::fromHex("020161") + QByteArray::fromHex("0120") },
        { "v1 array", false, "[\"a\",\"c\"]" },
        { "v1 numeric f", false, "{\"f\":1,\"c\":\"c\"}" },
        { "v1 missing c", false, "{\"f\":\"a\"}" },
        { "v1 not JSON", false, "{f" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(SealedSender::readPlaintext(row.v2, row.plain).has_value());
    }
}

TEST(SealedPeerInfo, records_are_read_defensively_and_seal_only_with_ek_and_cap)
{
    const auto full = PeerSealInfo::fromJson(Json { { "ik", "I" }, { "ek", "E" }, { "caps", { "sealed", "pv3", 2 } } });
    ASSERT_TRUE(full.has_value());
    EXPECT_TRUE(full->canSeal());
    // The number 2 in the list is kept as the text "2" and does not make the record invalid.
    EXPECT_EQ(full->caps, (QStringList { QStringLiteral("sealed"), QStringLiteral("pv3"), QStringLiteral("2") }));
    const auto noEk = PeerSealInfo::fromJson(Json { { "ik", "I" }, { "ek", "" }, { "caps", { "sealed" } } });
    EXPECT_FALSE(noEk->canSeal());
    // An empty "ek" is treated as absent and is left out when the record is written again.
    EXPECT_EQ(noEk->toJson().dump(), "{\"ik\":\"I\",\"caps\":[\"sealed\"]}");
    // A bare string in place of the list costs the record its capabilities but not its existence:
    // it is still returned, yet cannot seal. An empty "ik" or a value that is no object gives no
    // record at all.
    EXPECT_FALSE(PeerSealInfo::fromJson(Json { { "ik", "I" }, { "ek", "E" }, { "caps", "sealed" } })->canSeal());
    EXPECT_FALSE(PeerSealInfo::fromJson(Json { { "ik", "" } }).has_value());
    EXPECT_FALSE(PeerSealInfo::fromJson(Json::array()).has_value());
    // The cut is at the first "~", so a suffix that contains another one goes as a whole.
    EXPECT_EQ(SealedSender::stripPv(QStringLiteral("ss1.AAAA~b~c")), QStringLiteral("ss1.AAAA"));
}

TEST_F(Sealed, independent_script_opens_app_envelopes_and_makes_envelopes_the_app_opens)
{
    const QString nodeModules = test::sourceDir() + QStringLiteral("/tests/libs/pq/oracle/node_modules");
    if (!QDir(nodeModules + QStringLiteral("/@noble/post-quantum")).exists())
        VELKANI_SKIP_OR_FAIL("@noble/post-quantum is not installed under tests/libs/pq/oracle");

    // 128 characters are the shortest sender whose length takes two bytes, so the script has to
    // read the longer form of the length too.
    const QString sender128 = QString(128, QLatin1Char('s'));
    const QString envelope = QStringLiteral("eyJ0IjoibXNnIiwibXNnIjp7ImgiOnsiZGgiOiJBQUFBIn19fQ==");
    const QString wrapped = QStringLiteral("{\"v\":2,\"r\":\"") + envelope + QStringLiteral("\",\"pv\":\"AAAAAAAA\"}");
    // Between them the texts cover version 1 with a non-ASCII sender, version 2 with a preview
    // suffix that the script must ignore, and version 2 with a long sender and JSON text as
    // content.
    const QString texts[] = {
        sealToBob(QStringLiteral("acct-al\u00efce"), envelope, false),
        sealToBob(QStringLiteral("acct-alice"), envelope, true) + QStringLiteral("~preview"),
        sealToBob(sender128, wrapped, true),
    };
    const std::string ikPriv = toByteArray(bob->identityKeyPair().privateKey().bytes()).toBase64().toStdString();
    Json request = { { "node_modules", nodeModules.toStdString() }, { "sealed_open", Json::array() },
        { "sealed_make", Json::array() } };
    for (const QString& t : texts)
        request["sealed_open"].push_back({ { "text", t.toStdString() }, { "ik_priv", ikPriv },
            { "dk", b64(prekey->secretKey()).toStdString() }, { "recipient", kBob.toStdString() } });
    // For the other direction the script gets bob's public keys and his id, and makes one envelope
    // of each version.
    for (int version : { 1, 2 })
        request["sealed_make"].push_back(
            { { "version", version }, { "sender", "acct-py" }, { "content", envelope.toStdString() },
                { "ik", b64(toByteArray(ByteView(bob->identityKey()))).toStdString() },
                { "ek", b64(prekey->publicKey()).toStdString() }, { "recipient", kBob.toStdString() } });

    const test::OracleRun run = test::runOracle("session/oracle/session_oracle.py", request);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const Json& opened = run.output["sealed_open"];
    EXPECT_EQ(opened[0]["from"], "acct-al\u00efce");
    EXPECT_EQ(opened[0]["inner"], envelope.toStdString());
    EXPECT_EQ(opened[1]["inner"], envelope.toStdString());
    EXPECT_EQ(opened[2]["from"], sender128.toStdString());
    // Checks the encoding and not just the result: the script reports how many bytes the length of
    // the 128-character sender took.
    EXPECT_EQ(opened[2]["length_bytes"], 2);
    EXPECT_EQ(opened[2]["inner"], wrapped.toStdString());
    for (const Json& made : run.output["sealed_make"]) {
        const auto back = openAsBob(QString::fromStdString(made.get<std::string>()));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->from, QStringLiteral("acct-py"));
        EXPECT_EQ(back->inner, envelope);
        // The script's envelope must also fail under another id. An envelope made without the
        // recipient id bound in would pass the checks above but not this one.
        EXPECT_FALSE(
            openAsBob(QString::fromStdString(made.get<std::string>()), QStringLiteral("acct-other")).has_value());
    }
}

} // namespace
} // namespace velkani
