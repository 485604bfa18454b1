// The swatch row and its palette sheet as an editor uses them: the row
// stores what the palette hands back and is rebuilt from it. The 25 keyed
// swatches and which is chosen, the user's own colour (always a user code,
// opaque, also for a preset's colour), the theme's own swatch, a dismissal,
// and a warning over the subtitle.

#include "app/screens/themes/colour_codes.h"
#include "tests/screens/themes/theme_editor_fixture.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// An editor of one colour: the row shows `code`, and every pick is stored
// there and counted.
constexpr char kEditor[] = R"(Item {
        id: editor
        objectName: "editor"
        property var code: null
        property int picks: 0
        property string warning
        Column {
            x: 40; y: 20; width: 640
            SwatchRow {
                width: parent.width
                label: "Buttons"
                icon: "smart_button"
                code: editor.code
                fallback: "#336699"
                defaultLabel: "The theme's own"
                warning: editor.warning
                onPicked: chosen => { editor.code = chosen; editor.picks++ }
            }
        }
    })";

// The inline editor closes the loop a real one would: a tap on the row opens the palette, the
// chosen swatch reaches onPicked, which stores the code and counts the pick, and the row redraws
// itself from that code. The tests drive it from both ends, through taps on the palette or by
// setting the editor's properties. They wait on the count of picks, which also tells when a pick
// gives the same code as before.
class SwatchRowTest : public ThemeEditorTest {
protected:
    void SetUp() override { loadPage(QString::fromUtf8(kEditor)); }
    QObject* editor() const { return m_window->findChild<QObject*>(u"editor"_s); }
    QVariant code() const { return editor()->property("code"); }
    int picks() const { return editor()->property("picks").toInt(); }
    // The button for the user's own colour is what shows that the sheet is there.
    void openPalette()
    {
        tapShown("swatch-Buttons");
        VELKANI_WAIT_TRUE(visibleNamed(u"palette-Buttons-own"_s) != nullptr);
        settle();
    }
    // The keys of the chosen swatches of the open palette.
    QStringList chosenSwatches() const
    {
        QStringList chosen;
        // Walks the whole window because the sheet lies in the overlay, outside the row. Items
        // with no "chosen" property read as false and drop out.
        for (QQuickItem* item : shownItems())
            if (item->objectName().startsWith(u"palette-Buttons-") && item->property("chosen").toBool())
                chosen.append(item->objectName());
        return chosen;
    }
    // Escape closes the sheet without a choice. The wait keeps a following openPalette from
    // finding the old sheet.
    void dismiss()
    {
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        VELKANI_WAIT_TRUE(visibleNamed(u"palette-sheet"_s) == nullptr);
        settle();
    }
};

TEST_F(SwatchRowTest, the_palette_holds_the_themes_own_swatch_and_the_24_presets_by_their_codes)
{
    EXPECT_EQ(subtitleOf(u"Buttons"_s), u"The theme's own"_s);
    openPalette();
    // Makes 25 keys: "theme" and the codes 0 to 23. Code 24 is the first one past the presets and
    // must have no swatch.
    for (const QString& key : QStringList { u"theme"_s } + [] {
             QStringList codes;
             for (int code = 0; code < 24; ++code)
                 codes.append(QString::number(code));
             return codes;
         }())
        EXPECT_TRUE(visibleNamed(u"palette-Buttons-"_s + key)) << key.toStdString();
    EXPECT_FALSE(visibleNamed(u"palette-Buttons-24"_s));
    EXPECT_EQ(chosenSwatches(), QStringList { u"palette-Buttons-theme"_s }) << "no code: the theme's own";
    // The theme's own swatch shows the fallback colour.
    EXPECT_EQ(visibleNamed(u"palette-Buttons-theme"_s)->property("color").value<QColor>(), QColor(u"#336699"_s));

    tapShown("palette-Buttons-7");
    VELKANI_WAIT_TRUE(picks() == 1);
    // The code passes through a QML var, so its number type is not fixed; toLongLong makes the
    // comparison independent of that.
    EXPECT_EQ(code().toLongLong(), 7);
    settle();
    EXPECT_EQ(subtitleOf(u"Buttons"_s), u"Your choice"_s);
    EXPECT_EQ(visibleNamed(u"swatch-Buttons"_s)->property("swatch").value<QColor>(), qcolour(*ChatSkin::colour(7)));

    // The mark is read in a newly opened palette, which shows that it comes from the stored code
    // and not from the last tap.
    openPalette();
    EXPECT_EQ(chosenSwatches(), QStringList { u"palette-Buttons-7"_s });
}

TEST_F(SwatchRowTest, the_own_colour_is_always_a_user_code_and_marks_no_preset)
{
    // A preset's colour mixed by hand is still the user's own.
    const Argb preset = *ChatSkin::colour(13);
    // The same colour as preset 13 under a user code. Swatches are matched by code and not by
    // colour, so none may be marked.
    editor()->setProperty("code", ChatSkin::custom(preset));
    settle();
    openPalette();
    EXPECT_TRUE(chosenSwatches().isEmpty()) << chosenSwatches().join(u' ').toStdString();
    QQuickItem* hex = visibleNamed(u"colour-picker-hex"_s);
    ASSERT_TRUE(hex);
    EXPECT_EQ(u"#"_s + hex->property("text").toString(), ChatSkin::hex(preset)) << "the picker starts at the code";
    EXPECT_EQ(visibleNamed(u"palette-Buttons-own"_s)->property("label").toString(), u"Use "_s + ChatSkin::hex(preset));

    tapShown("palette-Buttons-own");
    VELKANI_WAIT_TRUE(picks() == 1);
    EXPECT_EQ(code().toLongLong(), 0x1000000 + (preset & 0xFFFFFF));
    EXPECT_NE(code().toLongLong(), 13);
    settle();
    EXPECT_EQ(subtitleOf(u"Buttons"_s), u"Your choice"_s);

    // A translucent colour in the picker is stored opaque.
    openPalette();
    QQuickItem* sheet = visibleNamed(u"palette-sheet"_s);
    // Alpha 0x80 is dropped and the rest kept: 0x80123456 is stored as 0x1123456.
    sheet->setProperty("own", QColor::fromRgba(0x80123456));
    settle();
    EXPECT_EQ(visibleNamed(u"palette-Buttons-own"_s)->property("label").toString(), u"Use #123456"_s);
    tapShown("palette-Buttons-own");
    VELKANI_WAIT_TRUE(picks() == 2);
    EXPECT_EQ(code().toLongLong(), 0x1123456);
    // Even a fully transparent white becomes the opaque own colour 0x1FFFFFF.
    EXPECT_EQ(ColourCodes::create(nullptr, nullptr)->custom(QColor::fromRgba(0x00FFFFFF)), 0x1FFFFFF);
}

TEST_F(SwatchRowTest, the_themes_own_swatch_drops_the_choice_and_a_dismissal_changes_nothing)
{
    editor()->setProperty("code", 4);
    settle();
    EXPECT_EQ(subtitleOf(u"Buttons"_s), u"Your choice"_s);

    openPalette();
    dismiss();
    // Closing the sheet must not hand back the current colour as a pick, so the count stays at 0.
    EXPECT_EQ(picks(), 0);
    EXPECT_EQ(code().toLongLong(), 4);
    EXPECT_EQ(subtitleOf(u"Buttons"_s), u"Your choice"_s);

    openPalette();
    tapShown("palette-Buttons-theme");
    VELKANI_WAIT_TRUE(picks() == 1);
    // Having no choice is stored as null and not as some code, since 0 is already a preset.
    EXPECT_TRUE(code().isNull()) << "the theme's own is no code";
    settle();
    EXPECT_EQ(subtitleOf(u"Buttons"_s), u"The theme's own"_s);
    EXPECT_EQ(visibleNamed(u"swatch-Buttons"_s)->property("swatch").value<QColor>(), QColor(u"#336699"_s));
}

TEST_F(SwatchRowTest, a_warning_replaces_the_subtitle)
{
    editor()->setProperty("code", 2);
    editor()->setProperty("warning", u"Hard to read here (1.0:1)"_s);
    settle();
    EXPECT_EQ(subtitleOf(u"Buttons"_s), u"Hard to read here (1.0:1)"_s);
    // An empty warning counts as none. The code is still 2, so the usual subtitle returns.
    editor()->setProperty("warning", QString());
    settle();
    EXPECT_EQ(subtitleOf(u"Buttons"_s), u"Your choice"_s);
}

// Valid codes are the presets 0 to 23 and the own colours 0x1000000 to 0x1FFFFFF. 24 and 0x2000000
// lie just past those two ranges and give the fallback, as do a missing value and text that is no
// number.
TEST(ColourCodes, codes_from_qml_name_colours_only_when_valid)
{
    ColourCodes* codes = ColourCodes::create(nullptr, nullptr);
    const QColor fallback(u"#010203"_s);
    EXPECT_EQ(codes->colourOf(QVariant(), fallback), fallback);
    EXPECT_EQ(codes->colourOf(QVariant::fromValue(nullptr), fallback), fallback);
    EXPECT_EQ(codes->colourOf(24, fallback), fallback);
    EXPECT_EQ(codes->colourOf(0x2000000, fallback), fallback);
    EXPECT_EQ(codes->colourOf(u"abc"_s, fallback), fallback);
    EXPECT_EQ(codes->colourOf(0x1ABCDEF, fallback), QColor(u"#ABCDEF"_s));
    EXPECT_EQ(codes->presets().size(), 24);
    // QML can express "no choice" as undefined or as null, which arrive as two different variants,
    // and both have to count as the same choice.
    EXPECT_TRUE(codes->same(QVariant(), QVariant::fromValue(nullptr)));
    // 0 is the first preset, so it must not be taken for a missing choice.
    EXPECT_FALSE(codes->same(0, QVariant()));
    EXPECT_EQ(codes->hex(QColor(u"#0a0b0c"_s)), u"#0A0B0C"_s);
}

} // namespace
} // namespace velkani::test
