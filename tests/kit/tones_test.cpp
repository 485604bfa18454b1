/*
 * Checks how the theme, the surface skin and the place in the window decide the colours of kit
 * components, along with the edge of a card and the fit of a button label. The window holds the
 * same icon components inside and outside SettingsIconTone, so a test can compare the two. Theme
 * and skin belong to the ThemeQml singleton and outlive a test, so Skin takes its colours back on
 * destruction and TearDown returns to dark. Colours are read from the live items after each
 * change, which also proves that their bindings follow it.
 */
#include "app/kit/sheets/kit_routes.h"
#include "app/theme/surface_skin.h"
#include "app/theme/theme_qml.h"
#include "tests/kit/kit_routes_fixture.h"

using namespace velkani;

namespace {

constexpr char kTonesWindow[] = R"(
    import QtQuick
    import Velkani.Theme
    import Velkani.Kit
    Window {
        width: 600; height: 400
        Column {
            IconOrb { objectName: "orb-brand"; icon: "lock" }
            IconOrb { objectName: "orb-danger"; icon: "delete"; accent: Theme.tokens.danger }
            GradientIcon { objectName: "icon-outside"; name: "lock" }
            SettingsIconTone {
                width: 100; height: 60
                IconOrb { objectName: "orb-in-settings"; icon: "lock" }
                GradientIcon { objectName: "icon-in-settings"; name: "lock"; y: 44 }
            }
            GlassCard { objectName: "card"; radius: 12; Item { width: 40; height: 20 } }
            PanelRow { objectName: "row"; width: 300; icon: "lock"; title: "Privacy"; subtitle: "Who can reach you"; tappable: true }
            Item {
                width: 120; height: 56
                GradientButton { objectName: "long-button"; label: "Continue to the very long step name" }
            }
        }
        property Component sheetContent: Component {
            PanelRow { objectName: "sheet-row"; width: 300; title: "Privacy"; subtitle: "Who can reach you" }
        }
    })";

// A surface skin with the given parts coloured, applied for one test.
class Skin {
public:
    // An empty list is valid and applies a default skin.
    explicit Skin(std::initializer_list<std::pair<SurfacePart, QRgb>> parts)
    {
        SurfaceSkin skin;
        // Drops the alpha byte and sets bit 24 instead: 0xFFFF8800 becomes 0x1FF8800, and black
        // becomes 0x1000000 instead of 0.
        for (const auto& [part, rgb] : parts)
            skin = skin.withColour(part, 0x1000000 + (rgb & 0xFFFFFF));
        ThemeQml::instance()->setSurfaceSkin(skin.encode());
    }

    // Goes back to the default skin, not to the one set before, so two Skin objects should not be
    // alive at the same time.
    ~Skin() { ThemeQml::instance()->setSurfaceSkin(SurfaceSkin {}.encode()); }
};

class TonesTest : public test::QmlWindowTest {
protected:
    void SetUp() override { load(kTonesWindow); }
    // Tests that do not set the mode count on starting in dark, so a test that went light must not
    // leave it so.
    void TearDown() override { ThemeQml::instance()->setDark(true); }

    QColor glyph(const char* orb) const
    {
        return find(orb)->findChild<QObject*>(QStringLiteral("icon-orb-glyph"))->property("color").value<QColor>();
    }
    QColor colourOf(const char* name) const { return find<QObject>(name)->property("color").value<QColor>(); }
    static TokensView* tokens() { return ThemeQml::instance()->tokens(); }
};

} // namespace

TEST_F(TonesTest, icon_colours_follow_the_danger_accent_then_the_skin_then_the_settings_tone)
{
    const QColor white(Qt::white);
    const QColor skinColour(0xFFFF8800);
    struct Row {
        const char* name;
        bool dark;
        bool skinned;
        const char* item;
        // A function and not a colour, because the tokens depend on the mode; it is called after
        // the row has set mode and skin.
        std::function<QColor()> expected;
    };
    // The rows spell out the order of precedence: the danger accent beats a skin colour, the skin
    // colour beats the settings tone, and the tone turns a glyph white only in dark mode. In light
    // mode the same orb falls back to green.
    const Row rows[] = {
        { "dark, danger accent under a skin", true, true, "orb-danger", [] { return tokens()->danger(); } },
        { "light, danger accent under a skin", false, true, "orb-danger", [] { return tokens()->danger(); } },
        { "dark, skin colour wins over the tone", true, true, "orb-in-settings", [&] { return skinColour; } },
        { "dark, inside settings", true, false, "orb-in-settings", [&] { return white; } },
        { "dark, outside settings", true, false, "orb-brand", [] { return tokens()->green(); } },
        { "light, inside settings", false, false, "orb-in-settings", [] { return tokens()->green(); } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ThemeQml::instance()->setDark(row.dark);
        // Both branches are prvalues, so the chosen Skin is built directly in this variable and no
        // temporary is destroyed that would reset the colours early. It lives to the end of the
        // row, and the next row starts from the default skin.
        Skin skin = row.skinned ? Skin({ { SurfacePart::settingsIcon, skinColour.rgb() } }) : Skin({});
        EXPECT_EQ(glyph(row.item), row.expected());
    }
}

TEST_F(TonesTest, gradient_icons_turn_white_only_inside_a_dark_settings_page)
{
    ThemeQml::instance()->setDark(true);
    EXPECT_EQ(colourOf("icon-in-settings"), QColor(Qt::white));
    EXPECT_EQ(colourOf("icon-outside"), tokens()->green());
    // The window is not reloaded: the icon that was white must turn green through its binding
    // alone.
    ThemeQml::instance()->setDark(false);
    EXPECT_EQ(colourOf("icon-in-settings"), tokens()->green());
    EXPECT_EQ(colourOf("icon-outside"), tokens()->green());
}

TEST_F(TonesTest, panel_rows_take_the_skins_settings_colours_only_when_it_sets_them)
{
    // Looks the part up at each call, so the same lambda serves before and after the skin is
    // applied.
    auto colour = [&](const char* part) {
        return find("row")->findChild<QObject*>(QString::fromUtf8(part))->property("color").value<QColor>();
    };
    EXPECT_EQ(colour("panel-row-title"), tokens()->ink());
    EXPECT_EQ(colour("panel-row-subtitle"), tokens()->muted());
    EXPECT_EQ(colour("panel-row-arrow"), tokens()->muted());
    // Three different colours, so that a part wired to the wrong skin entry shows up.
    Skin skin({ { SurfacePart::settingsTitle, 0xFF112233 }, { SurfacePart::settingsText, 0xFF445566 },
        { SurfacePart::settingsArrow, 0xFF778899 } });
    EXPECT_EQ(colour("panel-row-title"), QColor(0xFF112233));
    EXPECT_EQ(colour("panel-row-subtitle"), QColor(0xFF445566));
    EXPECT_EQ(colour("panel-row-arrow"), QColor(0xFF778899));
}

TEST_F(TonesTest, a_card_without_tint_has_a_transparent_edge_that_still_counts_in_its_radius)
{
    QObject* body = find("card")->findChild<QObject*>(QStringLiteral("glass-card-body"));
    // The card's radius of 12 plus the edge of 1.25. The edge keeps its width although its alpha
    // is 0, so dropping it for being invisible would change the outline.
    EXPECT_EQ(body->property("radius").toDouble(), 13.25);
    QObject* border = body->property("border").value<QObject*>();
    EXPECT_EQ(border->property("width").toDouble(), 1.25);
    EXPECT_EQ(border->property("color").value<QColor>().alpha(), 0);
}

TEST_F(TonesTest, a_label_too_long_for_the_gradient_button_shrinks_to_fit)
{
    QQuickItem* button = find("long-button");
    EXPECT_EQ(button->width(), 120);
    QQuickItem* row = nullptr;
    // The row is picked out by its class name, as QQuickRow is a private Qt type that the test
    // does not include.
    for (QQuickItem* child : button->childItems())
        if (child->inherits("QQuickRow"))
            row = child;
    ASSERT_NE(row, nullptr);
    EXPECT_LT(row->scale(), 1.0);
    // Scale leaves an item's width as it was, so the drawn width is the product. The button is 120
    // wide and 40 of that is kept free, leaving 80 for the row: one 200 wide would need a scale of
    // 0.4 or less. The 0.01 absorbs rounding.
    EXPECT_LE(row->width() * row->scale(), button->width() - 40 + 0.01);
}

TEST_F(TonesTest, sheet_content_follows_the_skins_popup_colours_and_the_page_keeps_its_own)
{
    // The content goes in as an initial property of the route, in the form of a Component that the
    // sheet instantiates itself.
    QObject* sheet = openKitRoute(find("row"), QStringLiteral("SheetRoute.qml"),
        { { QStringLiteral("content"), m_window->property("sheetContent") } });
    ASSERT_NE(sheet, nullptr);
    VELKANI_WAIT_TRUE(sheet->property("opened").toBool());
    // The sheet's content hangs off the route, not the window's items.
    auto colour = [&](const char* row, const char* part) {
        QObject* found
            = QByteArray(row) == "sheet-row" ? sheet->findChild<QObject*>(QString::fromUtf8(row)) : find(row);
        QObject* item = found ? found->findChild<QObject*>(QString::fromUtf8(part)) : nullptr;
        // A part that is not found gives an invalid colour, which fails the comparison instead of
        // crashing the test.
        return item ? item->property("color").value<QColor>() : QColor();
    };
    // A skin without popup colours: the sheet looks like the page.
    EXPECT_EQ(colour("sheet-row", "panel-row-title"), tokens()->ink());
    EXPECT_EQ(colour("sheet-row", "panel-row-subtitle"), tokens()->muted());

    Skin skin({ { SurfacePart::popupTitle, 0xFFEEDDCC }, { SurfacePart::popupText, 0xFFCCBBAA } });
    TokensView* popup = ThemeQml::instance()->popupTokens();
    EXPECT_EQ(popup->ink(), QColor(0xFFEEDDCC));
    EXPECT_EQ(popup->ink2(), QColor(0xFFCCBBAA));
    // Guards the checks below: if popup and page had the same ink, they could not tell which of
    // the two the sheet follows.
    EXPECT_NE(popup->ink(), tokens()->ink());
    EXPECT_EQ(colour("sheet-row", "panel-row-title"), popup->ink());
    // Expected is the popup's muted tone, not the popupText colour itself, which the test pins
    // only for ink2.
    EXPECT_EQ(colour("sheet-row", "panel-row-subtitle"), popup->muted());
    // The page's row is read while the skin is still applied, so popup colours leaking out of the
    // sheet would show here.
    EXPECT_EQ(colour("row", "panel-row-title"), tokens()->ink());
    EXPECT_EQ(colour("row", "panel-row-subtitle"), tokens()->muted());
}
