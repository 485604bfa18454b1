// The avatar pack against an independent Python script over the pack as
// written (tests/screens/oracles/avatar_pack.py): its order, words and
// colour pairs, what codes parse to and what searches find. Every icon the
// pack, the badges and the Echo pictures draw is a glyph of the icon font
// the app ships; the round pack avatar, and the preparation of an Echo's
// picture within the upload cap.

#include "app/kit/labels/topic_table.h"
#include "app/screens/echo/avatar_pack.h"
#include "app/screens/echo/echo_avatar.h"
#include "app/screens/echo/echo_badges.h"
#include "tests/support/prerequisite.h"
#include "tests/support/python_oracle.h"

#include <QBuffer>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Feeds the same codes and queries to AvatarPack and to a Python script and compares the answers
// position by position, with keysOf and stringsOf bringing both sides to plain string lists. Other
// tests shape icon names with the real font, and paint a round avatar into an image to read its
// pixels back. The last test sends generated pictures through the JPEG conversion, with picture
// and noise making its inputs. The tests share no state of their own.
QStringList keysOf(const QList<const PackGlyph*>& glyphs)
{
    QStringList keys;
    for (const PackGlyph* glyph : glyphs)
        keys.append(glyph->key);
    return keys;
}

QStringList stringsOf(const Json& list)
{
    QStringList out;
    for (const Json& item : list)
        out.append(QString::fromStdString(item.get<std::string>()));
    return out;
}

TEST(AvatarPackTest, the_pack_codes_and_searches_match_the_python_reading_of_the_table)
{
    // The script decides which of these parse; the list only supplies the edges. Among them are
    // colours 11 and 12, signs, leading zeros, 99999999999, which overflows a 32-bit int, spaces
    // in three places, and U+0663, a digit that is not ASCII.
    const QStringList codes { u"paw:0"_s, u"synagogue:11"_s, u"rocket:3"_s, u"tea:10"_s, u"paw:12"_s, u"paw:-1"_s,
        u"paw"_s, u":3"_s, u"Paw:1"_s, u"unicorn:1"_s, u"paw:x"_s, u"paw:1:2"_s, u"paw:"_s, u""_s, u"paw:+3"_s,
        u"paw:-0"_s, u"paw:0000000003"_s, u"paw:99999999999"_s, u"paw: 3"_s, u"paw:3 "_s, u" paw:3"_s, u"paw:\u0663"_s,
        u"moon:5"_s };
    // These vary letter case, repeated and surrounding blanks, a tab and a no-break space, several
    // words at once, and queries that are empty or only blanks.
    const QStringList queries { u"sea"_s, u"Sea  Ocean"_s, u"cup"_s, u"rocket"_s, u"   "_s, u""_s, u"SHAPE"_s, u"fl"_s,
        u"zzz"_s, u"\tmoon\u00a0night "_s, u"fish sea hook"_s, u"a"_s };
    Json input { { "codes", Json::array() }, { "queries", Json::array() } };
    for (const QString& code : codes)
        input["codes"].push_back(code.toStdString());
    for (const QString& query : queries)
        input["queries"].push_back(query.toStdString());
    const OracleRun run = runPythonOracle(u"tests/screens/oracles/avatar_pack.py"_s, input);
    if (run.exitCode != 0)
        VELKANI_SKIP_OR_FAIL("python3 did not run the avatar pack oracle: " + run.errors.toStdString());

    const QList<PackGlyph>& pack = AvatarPack::glyphs();
    // The sizes must agree before the loop, since the same index is used on both lists. The order
    // of the pack is therefore part of what is compared.
    ASSERT_EQ(size_t(pack.size()), run.output["pack"].size());
    for (qsizetype i = 0; i < pack.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pack[i].key.toStdString(), run.output["pack"][size_t(i)]["key"].get<std::string>());
        EXPECT_EQ(pack[i].words.toStdString(), run.output["pack"][size_t(i)]["words"].get<std::string>());
    }
    for (int i = 0; i < AvatarPack::kColours; ++i) {
        const auto [from, to] = AvatarPack::gradient(i);
        // Both sides are whole 32-bit ARGB numbers, so a difference in alpha fails as well as one
        // in red, green or blue.
        EXPECT_EQ(from.rgba(), run.output["colours"][size_t(i)][0].get<QRgb>()) << i;
        EXPECT_EQ(to.rgba(), run.output["colours"][size_t(i)][1].get<QRgb>()) << i;
    }
    for (qsizetype i = 0; i < codes.size(); ++i) {
        SCOPED_TRACE(codes[i].toStdString());
        const std::optional<AvatarCode> parsed = AvatarPack::parse(codes[i]);
        const Json& expected = run.output["parsed"][size_t(i)];
        // Both sides must agree on whether the code parses. The continue below is then reached
        // only when both refused it, and past it both hold a value to compare.
        ASSERT_EQ(parsed.has_value(), !expected.is_null());
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->glyph->key.toStdString(), expected["key"].get<std::string>());
        EXPECT_EQ(parsed->colour, expected["colour"].get<int>());
    }
    for (qsizetype i = 0; i < queries.size(); ++i) {
        SCOPED_TRACE(queries[i].toStdString());
        EXPECT_EQ(keysOf(AvatarPack::search(queries[i])), stringsOf(run.output["found"][size_t(i)]));
    }

    // The written examples.
    EXPECT_EQ(keysOf(AvatarPack::search(u"sea"_s)), (QStringList { u"fish"_s, u"wave"_s, u"anchor"_s }));
    // Adding a second word narrows the result: "sea" alone finds fish, wave and anchor, and with
    // "Ocean" only wave is left. The capital and the double space make no difference.
    EXPECT_EQ(keysOf(AvatarPack::search(u"Sea  Ocean"_s)), QStringList { u"wave"_s });
    // A query of blanks finds 155 glyphs instead of none, so it acts as no filter.
    EXPECT_EQ(AvatarPack::search(u"   "_s).size(), 155);
    const PackGlyph* tea = AvatarPack::byKey(u"tea"_s);
    ASSERT_NE(tea, nullptr);
    EXPECT_EQ(AvatarPack::code(*tea, 10), u"tea:10"_s);
    const std::optional<AvatarCode> back = AvatarPack::parse(AvatarPack::code(*tea, 10));
    ASSERT_TRUE(back);
    // This compares pointers, not contents: parse must point at the same table entry that byKey
    // returned.
    EXPECT_EQ(back->glyph, tea);
    EXPECT_EQ(back->colour, 10);
}

// One glyph of the icon font for a ligature name, as the app's text draws it.
bool isOneIconGlyph(const QString& name)
{
    QFont font(TopicTable::iconFamily());
    font.setPixelSize(16);
    // Laying the text out runs the font's shaping, which is where a ligature name such as "waves"
    // becomes one glyph. Looking up its characters one at a time would not show that.
    QTextLayout layout(name, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // A name the font lacks as a ligature would give several glyphs, and a fallback font would
    // give another family or a second run. Glyph index 0 is the font's missing-glyph box, so it
    // does not count either.
    return runs.size() == 1 && runs.front().rawFont().familyName() == TopicTable::iconFamily()
        && runs.front().glyphIndexes().size() == 1 && runs.front().glyphIndexes().front() != 0;
}

TEST(AvatarPackTest, every_icon_drawn_is_a_glyph_of_the_shipped_icon_font)
{
    QFont font(TopicTable::iconFamily());
    font.setPixelSize(16);
    const QRawFont raw = QRawFont::fromFont(font);
    // Qt silently substitutes another font when a family is missing, so the family is checked
    // first; otherwise the lookups below would test the wrong font.
    ASSERT_EQ(raw.familyName(), TopicTable::iconFamily()) << "the icon font is not installed";
    QSet<char32_t> seen;
    for (const PackGlyph& glyph : AvatarPack::glyphs()) {
        SCOPED_TRACE(glyph.key.toStdString());
        EXPECT_TRUE(raw.supportsCharacter(glyph.codePoint)) << "the font has no glyph at " << uint(glyph.codePoint);
        EXPECT_FALSE(seen.contains(glyph.codePoint)) << "two keys draw one icon";
        seen.insert(glyph.codePoint);
    }
    QStringList names;
    for (const char* badge : { "platinum", "gold", "silver", "bronze", "diamond" })
        names.append(EchoBadges::icon(QString::fromLatin1(badge)));
    names << u"waves"_s << u"equalizer"_s << u"public"_s;
    for (const QString& name : names)
        EXPECT_TRUE(isOneIconGlyph(name)) << name.toStdString() << " is no ligature of the icon font";
}

TEST(AvatarPackTest, the_round_avatar_has_no_size_for_a_bad_code_and_paints_its_disc)
{
    EchoPnAvatar avatar;
    avatar.setDiameter(40);
    avatar.setCode(u"paw:12"_s);
    EXPECT_FALSE(avatar.valid());
    // The diameter is already 40, so the zero width comes from the refused code alone. Setting a
    // valid code then brings the 40 back without setting the diameter again.
    EXPECT_EQ(avatar.implicitWidth(), 0);
    avatar.setCode(u"moon:2"_s);
    ASSERT_TRUE(avatar.valid());
    EXPECT_EQ(avatar.implicitWidth(), 40);
    EXPECT_EQ(avatar.implicitHeight(), 40);

    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    avatar.paint(&painter);
    painter.end();
    // The disc has its centre at (20, 20) and a radius of 20. Pixel (1, 1) is about 26 away from
    // the centre, so it must stay as transparent as the fill.
    EXPECT_EQ(qAlpha(canvas.pixel(1, 1)), 0) << "the corner lies outside the disc";
    // Near the top edge, away from the glyph: the pair's gradient, opaque.
    const QColor top = QColor::fromRgba(canvas.pixel(20, 2));
    EXPECT_EQ(top.alpha(), 255);
    // The tolerance accepts green from 0.47 to 0.77, which leaves room for the gradient's position
    // and for edge smoothing.
    EXPECT_NEAR(top.greenF(), 0.62, 0.15) << "colour 2 is a green pair";
}

// The default quality of -1 lets Qt choose; only the JPEG size check passes its own value.
QByteArray picture(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

QImage noise(int side, quint32 seed)
{
    QImage image(side, side, QImage::Format_RGB32);
    // A fixed seed makes the same pixels on each run, so the compressed sizes that the cap checks
    // depend on stay repeatable. Noise is used because it compresses badly.
    QRandomGenerator random(seed);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, random.generate() | 0xFF000000u);
    return image;
}

TEST(EchoPictureTest, a_picture_becomes_a_jpeg_within_the_cap_or_nothing)
{
    QImage plain(400, 300, QImage::Format_ARGB32);
    // The half-transparent fill matters because JPEG has no alpha channel, so the conversion must
    // cope with a translucent source.
    plain.fill(QColor(20, 120, 200, 128));
    const std::optional<QByteArray> small = avatarPngToJpeg(picture(plain, "PNG"));
    ASSERT_TRUE(small);
    EXPECT_TRUE(small->startsWith("\xFF\xD8\xFF"));
    EXPECT_LE(small->size(), kEchoAvatarJpegCap);
    EXPECT_EQ(QImage::fromData(*small).size(), QSize(400, 300));

    // Too large at 85 but not at a lower quality: the best one that fits.
    const QImage middling = noise(470, 7);
    // If this picture already fitted at 85, the check below would pass without a lower quality
    // being tried, so the test stops here instead.
    ASSERT_GT(picture(middling, "JPEG", 85).size(), kEchoAvatarJpegCap) << "the fixture must overflow at 85";
    const std::optional<QByteArray> lowered = avatarPngToJpeg(picture(middling, "PNG"));
    ASSERT_TRUE(lowered);
    EXPECT_LE(lowered->size(), kEchoAvatarJpegCap);

    // Noise that stays above the cap at 45; bytes that are no picture.
    EXPECT_EQ(avatarPngToJpeg(picture(noise(900, 11), "PNG")), std::nullopt);
    // The PNG signature is correct and only what follows is junk, so recognising the format is not
    // enough to get a result.
    EXPECT_EQ(avatarPngToJpeg(QByteArray("\x89PNG\r\n\x1a\nnot really")), std::nullopt);
    EXPECT_EQ(avatarPngToJpeg(QByteArray()), std::nullopt);
}

} // namespace
} // namespace velkani::test
