// Wave marks and the tags posts show for their posters' keys against an
// independent Python evaluation of the tag rules
// (tests/screens/oracles/wave_marks.py), malformed texts and keys included;
// the palette keeps the brand colour of its first use; and the standing
// badges.

#include "app/crypto/primitives/curve25519.h"
#include "app/crypto/primitives/encoding.h"
#include "app/crypto/primitives/random.h"
#include "app/models/public_echo_records.h"
#include "app/screens/echo/echo_badges.h"
#include "app/screens/echo/wave_mark.h"
#include "app/theme/theme_palette.h"
#include "tests/support/prerequisite.h"
#include "tests/support/python_oracle.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Sends one list of mark texts and one of poster keys to the oracle in a single run, then compares
// the answers by position with what WaveMark::parse and EchoPost::tag give. A tag is itself a mark
// text, so it is parsed and compared a second time as a mark. The other two tests need no Python:
// one changes the current theme and puts it back, the other walks a table of badge names.
TEST(WaveMarkTest, marks_match_the_python_evaluation_of_the_rules)
{
    // Besides plain marks the list holds a missing, signed, spaced, trailing or overlong digit,
    // the last too large for a signed 64-bit integer. The emoji text is five UTF-16 units to
    // QString but three characters to Python, so the two sides agree only if they count alike.
    const QStringList texts { u"ABCD5"_s, u"ABCD0"_s, u"ABCD7"_s, u"QWER3"_s, u"ZZZZ9"_s, u"????0"_s, u""_s, u"A"_s,
        u"ABCD"_s, u"ABCDx"_s, u"ABCD13"_s, u"ABCD-3"_s, u"ABCD+9"_s, u"ABCD 5"_s, u"ABCD5 "_s,
        u"ABCD99999999999999999999"_s, u"abcd7"_s, u"\u00c4\u00d6\u00dc\u00df1"_s, u"\U0001F600\U0001F6005"_s,
        u"MNOPQRST"_s };
    // Poster keys as posts carry them: real 32-byte keys, short and
    // malformed ones.
    QStringList keys { u""_s, u"AAAAAA"_s, u"AAAAAAA"_s, u"AAAAAAA="_s, u"AAAAA"_s, u"!!!!!!!!"_s, u"ab+/cdef"_s,
        u"éAAAAAAA"_s, u"_____w"_s, u"b3RoZXItcG9zdGVyLWtleS1vZi10aGlydHktdHdvIGI"_s };
    // These keys are new in each run, so a mismatch can be repeated only from the key that the tag
    // check prints.
    for (int i = 0; i < 12; ++i)
        keys.append(base64Url(Ed25519KeyPair::fromSeed(randomSecret<32>()).publicKey(), Padding::Omit));
    Json input { { "texts", Json::array() }, { "keys", Json::array() } };
    for (const QString& text : texts)
        input["texts"].push_back(text.toStdString());
    for (const QString& key : keys)
        input["keys"].push_back(key.toStdString());
    const OracleRun run = runPythonOracle(u"tests/screens/oracles/wave_marks.py"_s, input);
    if (run.exitCode != 0)
        VELKANI_SKIP_OR_FAIL("python3 did not run the wave-mark oracle: " + run.errors.toStdString());
    const auto expectMark = [](const QString& text, const Json& expected) {
        SCOPED_TRACE(text.toStdString());
        const WaveMarkParts parts = WaveMark::parse(text);
        EXPECT_EQ(parts.text4.toStdString(), expected["text4"].get<std::string>());
        EXPECT_EQ(parts.shape, expected["shape"].get<int>());
        EXPECT_EQ(parts.paletteIndex, expected["index"].get<int>());
        // A negative index means no palette entry, and turned into size_t it would read far
        // outside the palette.
        if (parts.paletteIndex >= 0) {
            EXPECT_EQ(parts.colour, WaveMark::palette()[size_t(parts.paletteIndex)]);
        }
    };
    // Entries are paired by position, so a shorter answer has to end the test before the loop
    // indexes it.
    ASSERT_EQ(run.output["marks"].size(), size_t(texts.size()));
    for (qsizetype i = 0; i < texts.size(); ++i)
        expectMark(texts[i], run.output["marks"][size_t(i)]);
    ASSERT_EQ(run.output["tags"].size(), size_t(keys.size()));
    for (qsizetype i = 0; i < keys.size(); ++i) {
        EchoPost post;
        post.pn = keys[i];
        const QString tag = post.tag();
        EXPECT_EQ(tag.toStdString(), run.output["tags"][size_t(i)].get<std::string>()) << keys[i].toStdString();
        expectMark(tag, run.output["tagMarks"][size_t(i)]);
    }
    // The written example: ABCD5 is shape 5 in the brand colour.
    EXPECT_EQ(WaveMark::parse(u"ABCD5"_s).paletteIndex, 2);
    // expectMark takes its expected colour from the same palette and would accept a wrong table,
    // so two entries are held against literal colours.
    EXPECT_EQ(WaveMark::palette()[4], QColor(240, 167, 63));
    EXPECT_EQ(WaveMark::palette()[7], QColor(0, 191, 120));
}

TEST(WaveMarkTest, the_palette_keeps_the_brand_of_its_first_use_and_short_marks_follow_the_theme)
{
    // Parsing before the theme changes makes sure the palette is already built, also when this
    // test runs alone.
    const QColor first = WaveMark::parse(u"ABCD5"_s).colour;
    const ThemePalette before = VelkaniColors::current();
    ThemePalette other = before;
    other.brand = 0xFF123456;
    VelkaniColors::setCurrent(other);
    // ABCD5 takes its colour from the kept palette, while ABC is too short for an entry and gets
    // the brand current at the time of parsing.
    EXPECT_EQ(WaveMark::parse(u"ABCD5"_s).colour, first);
    EXPECT_EQ(WaveMark::parse(u"ABC"_s).colour, QColor::fromRgba(0xFF123456));
    // The current theme is shared by the whole test binary. The checks above are EXPECTs, so this
    // line is reached even when one fails.
    VelkaniColors::setCurrent(before);
}

TEST(EchoBadgeTest, levels_and_any_other_text_and_no_badge)
{
    // An unknown name such as "diamond" takes the colour and icon of bronze but keeps its own
    // text, uncapitalised, as the label.
    const struct {
        const char* badge;
        QRgb colour;
        const char* icon;
        const char* label;
    } rows[] = {
        { "platinum", 0xFF7FD3E6, "workspace_premium", "Platinum" },
        { "gold", 0xFFD4AF37, "military_tech", "Gold" },
        { "silver", 0xFFA8AAB0, "military_tech", "Silver" },
        { "bronze", 0xFFC0783A, "military_tech", "Bronze" },
        { "diamond", 0xFFC0783A, "military_tech", "diamond" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.badge);
        const QVariantMap look = EchoBadges::look(QString::fromLatin1(row.badge));
        EXPECT_EQ(look[u"colour"_s].value<QColor>(), QColor::fromRgba(row.colour));
        EXPECT_EQ(look[u"icon"_s].toString(), QString::fromLatin1(row.icon));
        EXPECT_EQ(look[u"label"_s].toString(), QString::fromLatin1(row.label));
    }
    // The tooltip is built from the capitalised label, not from the raw badge name.
    EXPECT_EQ(EchoBadges::look(u"gold"_s)[u"tooltip"_s].toString(), u"Gold in this Echo"_s);
}

} // namespace
} // namespace velkani::test
