// What a poster derives, signs and ranks, against an independent Python
// computation of the same rules (oracle/echo_public_oracle.py).

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/encoding.h"
#include "app/models/public_echo_records.h"
#include "app/social/echo/echo_public_crypto.h"
#include "tests/support/manual_clock.h"
#include "tests/support/python_oracle.h"

#include <gtest/gtest.h>

namespace velkani {
namespace {

// The widely published BIP39 test phrase. It is fixed because the oracle receives the same phrase
// and has to arrive at the same key.
const QString kPhrase
    = QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
const QString kEcho = QStringLiteral("E42");

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Derives the poster's key pair from the phrase's echo key and the Echo id. Nothing random enters,
// so repeated calls can stand for the same poster.
Ed25519KeyPair posterPair()
{
    const VelkaniIdentity identity = VelkaniIdentity::fromMnemonic(kPhrase);
    return VelkaniIdentity::echoPseudonymPair(identity.echoKey(), kEcho);
}

TEST(EchoPublicCrypto, poster_key_signed_texts_tokens_and_ranking_match_the_oracle)
{
    const Ed25519KeyPair pair = posterPair();
    // Gathers the cases for one run of the oracle. Each case holds its inputs beside the app's own
    // result, so Python can work out the result again and compare.
    Json input { { "phrase", kPhrase }, { "echo", kEcho }, { "pn", EchoPublicCrypto::pubB64(pair) } };

    // One post to sign. A parent of nullopt means a top-level post, and a value makes it a reply.
    struct PostRow {
        const char* name;
        std::optional<QString> parent;
        const char* body;
        const char* title;
        QStringList media;
    };
    const PostRow posts[] = {
        { "plain top-level", std::nullopt, "hello", "", {} },
        { "blank title stays plain", std::nullopt, "hello", "   ", {} },
        { "reply", s("p1"), "re: ünïcode", "", {} },
        { "reply ignores title and pictures", s("p1"), "re", "T", { s("m1") } },
        { "titled", std::nullopt, "body", "  A title ", {} },
        { "pictures only", std::nullopt, "", "", { s("m1"), s("vid2") } },
    };
    Json postCases = Json::array();
    for (const PostRow& row : posts) {
        const QString text
            = EchoPublicCrypto::postMessageFor(kEcho, s("post1"), row.parent, s(row.body), s(row.title), row.media);
        Json media = Json::array();
        for (const QString& m : row.media)
            media.push_back(m);
        // The title and media are passed as given, even where the app trims or ignores them, so
        // the oracle has to apply those rules itself. A missing parent becomes JSON null, not an
        // empty string.
        postCases.push_back(Json { { "name", row.name }, { "post", "post1" },
            { "parent", row.parent ? Json(*row.parent) : Json(nullptr) }, { "body", row.body }, { "title", row.title },
            { "media", media }, { "text", text }, { "sig", EchoPublicCrypto::sign(pair, text) } });
    }
    input["posts"] = postCases;

    const QByteArray picture("\x89PNG\r\n\x1a\n-picture", 17);
    Json others = Json::array();
    // Adds the name, the app's text and its signature to a case. The case is taken by value, so it
    // can be completed here and then moved into the list.
    const auto other = [&](const char* name, Json c, const QString& text) {
        c["name"] = name;
        c["text"] = text;
        c["sig"] = EchoPublicCrypto::sign(pair, text);
        others.push_back(std::move(c));
    };
    other("close", { { "kind", "mod" }, { "op", "close" } }, EchoPublicCrypto::modMessage(kEcho, s("close"), {}));
    other("mute", { { "kind", "mod" }, { "op", "mute" }, { "target", "pnX" } },
        EchoPublicCrypto::modMessage(kEcho, s("mute"), s("pnX")));
    other("pending", { { "kind", "pending" }, { "day", "2026-10-01" } },
        EchoPublicCrypto::pendingMessage(kEcho, s("2026-10-01")));
    other("media", { { "kind", "media" }, { "bytes", picture.toHex().toStdString() } },
        EchoPublicCrypto::mediaMessage(kEcho, picture));
    other("avatar", { { "kind", "avatar" }, { "bytes", picture.toHex().toStdString() } },
        EchoPublicCrypto::avatarMessage(kEcho, picture));
    other("wave mark", { { "kind", "pn_avatar" }, { "code", "wave:4" } },
        EchoPublicCrypto::pnAvatarMessage(kEcho, s("wave:4")));
    input["others"] = others;

    // The vote token is made from the pair and the post alone, while the view token also takes the
    // day.
    input["tokens"] = Json::array({
        { { "kind", "vote" }, { "post", "post1" }, { "token", EchoPublicCrypto::blindToken(pair, s("post1")) } },
        { { "kind", "view" }, { "post", "post1" }, { "day", "2026-10-01" },
            { "token", EchoPublicCrypto::viewToken(pair, s("post1"), s("2026-10-01")) } },
    });

    const qint64 now = 1'790'000'000'000;
    const qint64 day = 86'400'000;
    // Age is in milliseconds but the half-life is in days, so the two must not be swapped.
    struct RankRow {
        qint64 amp;
        qint64 ageMs;
        qint64 halfLife;
    };
    // Besides plain decay the rows cover age zero, no amp, a half-life of 0, ages that are not
    // whole days, and negative ages, which stand for posts dated after now.
    const RankRow ranks[] = { { 8, 7 * day, 7 }, { 8, 0, 7 }, { 0, 30 * day, 7 }, { 5, day, 0 },
        { 13, 3 * day + 59'999, 2 }, { 3, -2 * day, 7 }, { 100, 61 * day + 1, 30 }, { 7, -90'000, 1 } };
    Json amplitude = Json::array();
    for (const RankRow& row : ranks) {
        EchoPost p;
        p.amp = row.amp;
        p.created = now - row.ageMs;
        amplitude.push_back(Json { { "amp", row.amp }, { "created", p.created }, { "now", now },
            { "half_life", row.halfLife }, { "app", p.amplitudeAt(row.halfLife, now) } });
    }
    input["amplitude"] = amplitude;
    // Checked here as well as by the oracle: 8 at an age of 7 days with a half-life of 7 has
    // halved once, giving 4. At age 0 it is still 8.
    EXPECT_DOUBLE_EQ(amplitude[0]["app"].get<double>(), 4.0);
    EXPECT_DOUBLE_EQ(amplitude[1]["app"].get<double>(), 8.0);

    Json tags = Json::array();
    // The length is given because the first byte is zero and would otherwise end the string at
    // once.
    const QByteArray abza7("\x00\x01\x19\x1a\x0f-rest", 10);
    // A real key, the same ten bytes without and with padding, text that is not base64, a value
    // too short for five bytes, and a null string.
    for (const QString& pn : { EchoPublicCrypto::pubB64(pair), base64Url(bytesOf(abza7), Padding::Omit),
             base64Url(bytesOf(abza7), Padding::Keep), s("not base64!"), s("AAA"), QString() }) {
        EchoPost p;
        p.pn = pn;
        tags.push_back(Json { { "pn", pn }, { "app", p.tag() } });
    }
    // Bytes 0, 1, 25 and 26 become A, B, Z and A again, so letters wrap after 26. The fifth byte,
    // 15, becomes the digit 7.
    EXPECT_EQ(tags[1]["app"], "ABZA7");
    input["tags"] = tags;

    const auto run = test::runPythonOracle(QStringLiteral("tests/social/echo/oracle/echo_public_oracle.py"), input);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
}

TEST(EchoPublicCrypto, forms_of_ids_days_and_the_closing_text)
{
    // Without a target the separators stay, so the text still ends in two bars.
    EXPECT_EQ(EchoPublicCrypto::modMessage(kEcho, s("close"), std::nullopt), s("velkani-echo-mod-v1|E42|close||"));
    const QString id = EchoPublicCrypto::newId();
    // 22 characters is the length of 16 bytes in base64url without padding.
    EXPECT_EQ(id.size(), 22);
    EXPECT_NE(id, EchoPublicCrypto::newId());
    // An Ed25519 public key has 32 bytes, which take 43 characters without padding. The vote token
    // below has the same length.
    EXPECT_EQ(EchoPublicCrypto::pubB64(posterPair()).size(), 43);
    EXPECT_EQ(EchoPublicCrypto::blindToken(posterPair(), s("p")).size(), 43);
    // Just before and at midnight UTC on the app's clock.
    test::ManualClock clock(std::chrono::microseconds(1'790'207'999'999'000));
    EXPECT_EQ(EchoPublicCrypto::utcDay(), s("2026-09-23"));
    // The clock stood one millisecond short of 20,720 whole days since the epoch, so this single
    // step changes the date.
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(EchoPublicCrypto::utcDay(), s("2026-09-24"));
    EXPECT_EQ(EchoPublicCrypto::attuneMessage(kEcho, s("2026-10-01")), s("velkani-echo-attune-v1:E42:2026-10-01"));
}

} // namespace
} // namespace velkani
