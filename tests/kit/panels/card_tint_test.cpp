// Card tints: the tokens for content on a card's colour, and the item that
// hands them to the kit items inside it, read off a real offscreen window.

#include "app/kit/panels/card_tint.h"
#include "app/theme/theme_qml.h"
#include "tests/kit/kit_qml_fixture.h"

#include <QImage>

using namespace velkani;

namespace {

TEST(CardTint, content_on_a_colour_takes_the_ink_that_reads_on_it_and_soft_inks_made_from_it)
{
    const VelkaniTokens around = ThemeQml::instance()->current().tokens.copyWith({ .green = 0xFF1FC96E });
    struct Row {
        const char* name;
        Argb colour, ink, ink2, muted, border, surface2;
    };
    const Row rows[] = {
        { "white: black ink", 0xFFFFFFFF, 0xDD000000, 0xD1000000, 0xA3000000, 0x38000000, 0xFFEBEBEB },
        { "black: white ink", 0xFF000000, 0xFFFFFFFF, 0xD1FFFFFF, 0xA3FFFFFF, 0x38FFFFFF, 0xFF141414 },
        { "pale yellow: black ink", 0xFFFFF59D, 0xDD000000, 0xD1000000, 0xA3000000, 0x38000000, 0xFFEBE190 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const VelkaniTokens on = CardTint::tokensOn(around, row.colour);
        EXPECT_EQ(on.surface, row.colour);
        EXPECT_EQ(on.surface2, row.surface2);
        EXPECT_EQ(on.ink, row.ink);
        EXPECT_EQ(on.ink2, row.ink2);
        EXPECT_EQ(on.muted, row.muted);
        EXPECT_EQ(on.border, row.border);
        // What the card does not draw on stays as it was around it.
        EXPECT_EQ(on.copyWith({ .surface = around.surface,
                      .surface2 = around.surface2,
                      .ink = around.ink,
                      .ink2 = around.ink2,
                      .muted = around.muted,
                      .border = around.border,
                      .green = around.green }),
            around);
    }
}

TEST(CardTint, the_green_accent_stays_from_a_contrast_of_3_and_gives_way_to_the_ink_below)
{
    // No two 24-bit colours have a contrast of exactly 3.0 in double
    // arithmetic (a search over every pair finds none), so the two colours whose
    // contrast with this green lies nearest 3 on either side stand for it.
    const VelkaniTokens around = ThemeQml::instance()->current().tokens.copyWith({ .green = 0xFF1FC96E });
    EXPECT_DOUBLE_EQ(colour::contrast(around.green, 0xFF984059), 3.0000001381683274);
    EXPECT_DOUBLE_EQ(colour::contrast(around.green, 0xFF6748BA), 2.9999993479855553);
    struct Row {
        Argb colour;
        bool keeps;
    };
    const Row rows[] = { { 0xFF984059, true }, { 0xFF6748BA, false }, { 0xFFFFFFFF, false }, { 0xFF000000, true } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.colour);
        const VelkaniTokens on = CardTint::tokensOn(around, row.colour);
        EXPECT_EQ(on.green, row.keeps ? around.green : on.ink);
    }
}

constexpr char kCardTintWindow[] = R"(
    import QtQuick
    import Velkani.Theme
    import Velkani.Kit
    Window {
        width: 420; height: 320
        color: Theme.tokens.page
        Column {
            spacing: 8
            CardTint {
                objectName: "tint"
                colour: "#000000"
                Rectangle {
                    objectName: "fill"
                    width: 200; height: 40
                    color: KitTokens.tokens.surface2
                    CardNote { objectName: "note"; width: 200; text: "Voice note" }
                }
            }
            CardTint {
                objectName: "plain"
                Rectangle { objectName: "plain-fill"; width: 200; height: 40; color: KitTokens.tokens.surface2 }
            }
        }
    })";

class CardTintItemTest : public test::QmlWindowTest {
protected:
    void SetUp() override { load(kCardTintWindow); }
    void TearDown() override { ThemeQml::instance()->setDark(true); }

    // The pixel the window shows at the centre of the item called `name`.
    QRgb pixelAt(const char* name)
    {
        settle();
        const QImage shot = m_window->grabWindow();
        const QPoint at = centreOf(name) * shot.devicePixelRatio();
        return shot.pixel(at);
    }
    QColor colourOf(const char* name) const { return find<QObject>(name)->property("color").value<QColor>(); }
};

TEST_F(CardTintItemTest, the_content_of_a_tinted_card_is_drawn_in_the_tokens_for_its_colour)
{
    EXPECT_EQ(pixelAt("fill"), 0xFF141414u);
    EXPECT_EQ(colourOf("card-note").rgba(), 0xA3FFFFFFu);

    find("tint")->setProperty("colour", QColor(QStringLiteral("#ffffff")));
    EXPECT_EQ(pixelAt("fill"), 0xFFEBEBEBu);
    EXPECT_EQ(colourOf("card-note").rgba(), 0xA3000000u);

    // Undefined is no colour: the tokens around the card again.
    find("tint")->setProperty("colour", QVariant());
    EXPECT_FALSE(find("tint")->property("tinted").toBool());
    EXPECT_EQ(colourOf("fill"), ThemeQml::instance()->tokens()->surface2());
    EXPECT_EQ(colourOf("card-note"), ThemeQml::instance()->tokens()->muted());
}

TEST_F(CardTintItemTest, a_card_without_a_colour_keeps_the_surrounding_tokens_through_a_theme_switch)
{
    for (const bool dark : { true, false, true }) {
        SCOPED_TRACE(dark);
        ThemeQml::instance()->setDark(dark);
        EXPECT_EQ(colourOf("plain-fill"), ThemeQml::instance()->tokens()->surface2());
        // A tinted card follows the switch only where its colour leaves a choice.
        EXPECT_EQ(colourOf("card-note").rgba(), 0xA3FFFFFFu);
    }
}

} // namespace
