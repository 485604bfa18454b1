/*
 * Tests how a duress secret, typed or tapped as a pattern, becomes a salted check value and is
 * later compared with a stored one. A pattern is first turned into text by patternSecret and then
 * goes through the same check as a typed secret. An external oracle supplies the expected values
 * for the derivation, and the remaining tests pin its properties, the salt and hex helpers, the
 * accepted lengths and the pattern's text form. check and matches deliver their results
 * asynchronously, so the tests wait for each one before comparing.
 */
#include "app/data/duress.h"

#include "app/data/data_errors.h"
#include "tests/data/pin_oracle.h"
#include "tests/support/await.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace velkani {
namespace {

using test::await;

// Both salts are 32 hex digits, 16 bytes, the same form that newSalt has to produce.
const QString kSalt = QStringLiteral("00112233445566778899aabbccddeeff");
const QString kOtherSalt = QStringLiteral("8f0e6a1c2b3d4e5f60718293a4b5c6d7");

TEST(DuressCheck, check_values_match_independent_hkdf_then_hmac)
{
    // Covers plain digits, a blank, text outside ASCII including a character that takes two UTF-16
    // units, and 128 characters, the longest length that plausible accepts. A difference in text
    // encoding between the oracle and check would show in the third.
    const QString typed[] = { QStringLiteral("7391"), QStringLiteral("open sesame"),
        QString::fromUtf8("pässwörd \xF0\x9F\x94\x92"), QString(128, u'x') };
    const QList<DuressStep> pattern = { DuressStep(QStringLiteral("lock"), 0, 6, 2),
        DuressStep(QStringLiteral("home2"), 3, 0, 1), DuressStep(QStringLiteral("push"), 1, 3, 12) };

    // The order matters because answers are read back by position: the four typed secrets are 0 to
    // 3, the other salt is 4 and the pattern is 5. Adding a typed secret moves the last two, so
    // the literal indexes below must move with it.
    Json cases = Json::array();
    for (const QString& secret : typed)
        cases.push_back({ { "salt", kSalt }, { "secret", secret } });
    cases.push_back({ { "salt", kOtherSalt }, { "secret", typed[1] } });
    // The oracle writes the pattern's text form itself from the steps.
    Json steps = Json::array();
    for (const DuressStep& step : pattern)
        steps.push_back(Json::array({ step.surface, step.col, step.row, step.taps }));
    cases.push_back({ { "salt", kSalt }, { "steps", steps } });

    const Json out = test::runPinOracle({ { "duress", cases } });
    // Stops the test before an answer that is missing or too short is indexed.
    ASSERT_EQ(out.value("duress", Json::array()).size(), cases.size());
    for (std::size_t i = 0; i < std::size(typed); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(await(Duress::check(kSalt, typed[i])), qstr(out["duress"][i]["check"].get<std::string>()));
    }
    EXPECT_EQ(await(Duress::check(kOtherSalt, typed[1])), qstr(out["duress"][4]["check"].get<std::string>()));
    // The pattern's text is compared before its check value, so a failure tells a wrong text form
    // apart from a wrong derivation.
    const QString secret = Duress::patternSecret(pattern);
    EXPECT_EQ(secret, qstr(out["duress"][5]["secret"].get<std::string>()));
    EXPECT_EQ(await(Duress::check(kSalt, secret)), qstr(out["duress"][5]["check"].get<std::string>()));
}

TEST(DuressCheck, same_inputs_same_value_other_salt_other_value)
{
    const QString a = await(Duress::check(kSalt, QStringLiteral("open sesame")));
    // The value is 32 bytes written as 64 lower-case hex digits, and the same inputs must give it
    // again, since a stored value is compared with a later one.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(a).hasMatch());
    EXPECT_EQ(await(Duress::check(kSalt, QStringLiteral("open sesame"))), a);
    // Upper-case salt spells the same bytes.
    EXPECT_EQ(await(Duress::check(kSalt.toUpper(), QStringLiteral("open sesame"))), a);
    EXPECT_NE(await(Duress::check(kOtherSalt, QStringLiteral("open sesame"))), a);
    EXPECT_NE(await(Duress::check(kSalt, QStringLiteral("open sesamE"))), a);
}

TEST(DuressCheck, only_the_chosen_secret_matches)
{
    const QString stored = await(Duress::check(kSalt, QStringLiteral("open sesame")));
    EXPECT_TRUE(await(Duress::matches(kSalt, QStringLiteral("open sesame"), stored)));
    // The near misses are one changed letter and one trailing blank, so matches must not trim the
    // secret by itself.
    const char* wrong[] = { "open sesamf", "open sesame ", "", "7391" };
    for (const char* secret : wrong)
        EXPECT_FALSE(await(Duress::matches(kSalt, QString::fromLatin1(secret), stored))) << secret;
    EXPECT_FALSE(await(Duress::matches(kOtherSalt, QStringLiteral("open sesame"), stored)));
    // A check cut short, a missing check and a malformed salt are no match.
    EXPECT_FALSE(await(Duress::matches(kSalt, QStringLiteral("open sesame"), stored.left(63))));
    EXPECT_FALSE(await(Duress::matches(kSalt, QStringLiteral("open sesame"), std::nullopt)));
    EXPECT_FALSE(await(Duress::matches(kSalt, QStringLiteral("open sesame"), QString())));
    // The same malformed salt is handled in two ways: matches answers false, while check throws
    // DataFormatError to its caller.
    EXPECT_FALSE(await(Duress::matches(QStringLiteral("zz112233"), QStringLiteral("open sesame"), stored)));
    EXPECT_THROW(await(Duress::check(QStringLiteral("zz112233"), QStringLiteral("open sesame"))), DataFormatError);

    // Until a secret is chosen the check is that of an unreachable secret.
    const QString unreachable = await(Duress::check(kSalt, Duress::unreachableSecret()));
    EXPECT_FALSE(await(Duress::matches(kSalt, QStringLiteral("open sesame"), unreachable)));
}

TEST(DuressSalt, random_hex_and_hex_decoding)
{
    static const QRegularExpression salt(QStringLiteral("^[0-9a-f]{32}$"));
    static const QRegularExpression secret(QStringLiteral("^[0-9a-f]{64}$"));
    // A set drops duplicates, so 50 entries after 50 calls mean that no salt was repeated.
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString s = Duress::newSalt();
        EXPECT_TRUE(salt.match(s).hasMatch()) << s.toStdString();
        seen.insert(s);
        EXPECT_TRUE(secret.match(Duress::unreachableSecret()).hasMatch());
    }
    EXPECT_EQ(seen.size(), 50);
    // The argument counts bytes, not digits: 3 bytes give 6 digits, and 0 gives an empty string.
    EXPECT_EQ(Duress::_randomHex(0), QString());
    EXPECT_EQ(Duress::_randomHex(3).size(), 6);

    // A last digit without a partner is ignored: 33 digits give 16 bytes, and "0aFf7" gives 0a ff
    // with the 7 left out. Digits of either case are accepted.
    EXPECT_EQ(Duress::_unhex(QStringLiteral("00112233445566778899aabbccddeeff0")).size(), 16);
    EXPECT_EQ(Duress::_unhex(QStringLiteral("0aFf7")), QByteArray("\x0a\xff", 2));
    EXPECT_EQ(Duress::_unhex(QString()), QByteArray());
    // Blanks, signs and an "0x" prefix are refused, although common number parsers let some of
    // them through.
    for (const char* bad : { "0g", "zz", " 1", "1-", "0x" })
        EXPECT_THROW(Duress::_unhex(QString::fromLatin1(bad)), DataFormatError) << bad;
}

// The limits are 4 and 128 characters, both inclusive, counted without the outer white space. Four
// blanks around 128 characters make 132 in all and still pass.
TEST(DuressSecret, plausible_lengths_after_trimming)
{
    const std::pair<QString, bool> rows[] = {
        { QStringLiteral("abc"), false },
        { QStringLiteral("   abc \t\n"), false },
        { QString(), false },
        { QStringLiteral("abcd"), true },
        { QStringLiteral("  abcd  "), true },
        { QString(128, u'k'), true },
        { QStringLiteral("  ") + QString(128, u'k') + QStringLiteral("  "), true },
        { QString(129, u'k'), false },
    };
    for (const auto& [text, plausible] : rows)
        EXPECT_EQ(Duress::plausible(text), plausible) << text.size();
}

// Each step is written as surface/col,row*taps, steps are joined with "|" and "seq:" stands in
// front. Stored check values are derived from this text, so any change to it would stop existing
// patterns from matching.
TEST(DuressSecret, pattern_text_form)
{
    EXPECT_EQ(Duress::patternSecret({}), QStringLiteral("seq:"));
    EXPECT_EQ(Duress::patternSecret({ DuressStep(QStringLiteral("lock"), 0, 6, 1) }), QStringLiteral("seq:lock/0,6*1"));
    const QList<DuressStep> steps
        = { DuressStep(QStringLiteral("lock"), 0, 6, 2), DuressStep(QStringLiteral("home10"), 3, 0, 1) };
    EXPECT_EQ(Duress::patternSecret(steps), QStringLiteral("seq:lock/0,6*2|home10/3,0*1"));

    // Same spots, one tap more on one of them: another secret.
    QList<DuressStep> more;
    for (const DuressStep& step : steps)
        more.append(step.copy());
    // The second step goes from one tap to two, so its text ends in *2 instead of *1, while the
    // step it was copied from must stay at 1.
    more[1].taps += 1;
    EXPECT_EQ(steps[1].taps, 1) << "copy must not share state";
    EXPECT_NE(Duress::patternSecret(more), Duress::patternSecret(steps));

    // sameSpot takes no tap count, so a step of two taps still matches its place. Each call below
    // it changes just one of surface, column and row.
    EXPECT_TRUE(steps[0].sameSpot(QStringLiteral("lock"), 0, 6));
    EXPECT_FALSE(steps[0].sameSpot(QStringLiteral("home0"), 0, 6));
    EXPECT_FALSE(steps[0].sameSpot(QStringLiteral("lock"), 1, 6));
    EXPECT_FALSE(steps[0].sameSpot(QStringLiteral("lock"), 0, 5));
}

} // namespace
} // namespace velkani
