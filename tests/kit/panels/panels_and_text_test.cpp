// Switch rows, panels, badges, the select and expandable text in a real
// offscreen window.
#include "tests/kit/kit_widget_fixture.h"

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

class PanelsAndTextTest : public test::KitWidgetTest { };

} // namespace

TEST_F(PanelsAndTextTest, switch_tile_asks_for_the_opposite_only_while_enabled)
{
    // Each handler only records what it was asked for; neither changes the tile's value.
    load(R"(
        import QtQuick
        import Velkani.Kit
        Window {
            width: 400; height: 300
            property var reports: []
            Column {
                width: parent.width
                VelkaniSwitchTile {
                    objectName: "on"
                    width: parent.width
                    value: true
                    title: "Sounds"
                    onChanged: v => reports = reports.concat(["on=" + v])
                }
                VelkaniSwitchTile {
                    objectName: "off"
                    width: parent.width
                    value: false
                    enabled: false
                    title: "Locked"
                    onChanged: v => reports = reports.concat(["off=" + v])
                }
            }
        })");
    click("on");
    // The value is still true after the first click because the tile asks for a change and does
    // not flip itself. The second click therefore asks for off again, giving on=false twice and
    // not on=false followed by on=true.
    click("on");
    click("off");
    EXPECT_EQ(m_window->property("reports").toStringList(), QStringList({ u"on=false"_s, u"on=false"_s }));
    // The badge is looked up inside each tile, since both tiles contain one of that name. The
    // disabled tile dims it to 0.45 and the other leaves it fully opaque.
    EXPECT_DOUBLE_EQ(find("switch-tile-badge", find("off"))->opacity(), 0.45);
    EXPECT_DOUBLE_EQ(find("switch-tile-badge", find("on"))->opacity(), 1.0);
}

TEST_F(PanelsAndTextTest, expandable_text_opens_only_when_it_overflows)
{
    load(R"(
        import QtQuick
        import Velkani.Kit
        Window {
            width: 300; height: 400
            Column {
                width: parent.width
                ExpandableText { objectName: "short"; width: parent.width; text: "Fits."; maxLines: 2 }
                ExpandableText {
                    objectName: "long"
                    width: parent.width
                    maxLines: 2
                    text: "A long paragraph that wraps over many lines in a narrow window, far more than the two lines it may show while it is closed, so it needs its arrow."
                }
            }
        })");
    QQuickItem* shortText = find("short");
    QQuickItem* longText = find("long");
    EXPECT_FALSE(find("expandable-chevron", shortText)->isVisible());
    // The text fits within its two lines, so there is nothing to unfold and the click must leave
    // it closed.
    click(shortText);
    EXPECT_FALSE(shortText->property("open").toBool());

    ASSERT_TRUE(find("expandable-chevron", longText)->isVisible());
    // Taken before the click, because the exact heights depend on the font and only the growth can
    // be checked.
    const double closed = longText->height();
    click(longText);
    EXPECT_TRUE(longText->property("open").toBool());
    EXPECT_GT(longText->height(), closed);
}

TEST_F(PanelsAndTextTest, star_only_badges_keep_the_gap_and_skip_the_spacer)
{
    load(R"(
        import QtQuick
        import Velkani.Kit
        Window {
            width: 300; height: 100
            Column {
                HandleBadges { objectName: "star"; starred: true; iconSize: 20; gap: 6 }
                HandleBadges { objectName: "none" }
                HandleName {
                    verified: true
                    starred: true
                    name: Component { Text { text: "Mira" } }
                }
                HandleGlyph { colour: "green" }
            }
        })");
    QQuickItem* star = find("star");
    // Searching inside this one item keeps the badges of the other items in the window out of the
    // result.
    EXPECT_TRUE(find("handle-starred", star)->isVisible());
    EXPECT_FALSE(find("handle-verified", star)->isVisible());
    // A single badge has no neighbour to be kept apart from, so the spacer must not add to its
    // width.
    EXPECT_FALSE(find("handle-badge-spacer", star)->isVisible());
    // With neither badge set, the whole item hides and not just its parts.
    EXPECT_FALSE(find("none")->isVisible());
}

TEST_F(PanelsAndTextTest, a_select_without_a_handler_opens_nothing)
{
    load(R"(
        import QtQuick
        import Velkani.Kit
        Window {
            width: 300; height: 400
            property var chosen: []
            Column {
                width: parent.width
                VelkaniSelect {
                    objectName: "live"
                    width: parent.width
                    value: 2
                    items: [1, 2, 3]
                    labelOf: v => "Every " + v + " days"
                    onChanged: v => chosen = chosen.concat([v])
                }
                VelkaniSelect { objectName: "dead"; width: parent.width; value: 1; items: [1, 2]; enabled: false }
            }
        })");
    click("dead");
    // An opening menu may need the event loop first. Without this step the check below could pass
    // merely because it came too early.
    test::drainEvents();
    EXPECT_FALSE(find("dead")->findChild<QObject*>(u"select-menu"_s)->property("visible").toBool());
    click("live");
    QObject* menu = find("live")->findChild<QObject*>(u"select-menu"_s);
    // The entries are clicked only once the menu reports that it is open.
    VELKANI_WAIT_TRUE(menu->property("opened").toBool());
    // The number in the name is a position counted from zero, not a value: in [1, 2, 3] position 2
    // holds 3. That also differs from the current value 2, so the handler has a real change to
    // report.
    click("select-item-2");
    EXPECT_EQ(m_window->property("chosen").toList(), QVariantList({ 3 }));
}

TEST_F(PanelsAndTextTest, list_panel_fill_reaches_the_page_edges_while_rows_keep_the_padding)
{
    // The section starts at x = 16 and is 368 wide, which leaves 16 on either side of the 400 wide
    // window. The fill has to reach out over both margins: 16 + 368 + 16 = 400.
    load(R"(
        import QtQuick
        import Velkani.Kit
        Window {
            width: 400; height: 400
            PanelSection {
                x: 16; width: 368
                ListPanel {
                    objectName: "panel"
                    width: 368
                    PanelRow { objectName: "row"; title: "Backups"; icon: "lock" }
                }
                SurfaceCard { width: 368; Text { text: "Card" } }
                CardNote { width: 368; text: "Sealed on this device." }
                SecureBadge { text: "End-to-end" }
                SwatchButton { swatch: "red"; label: "Accent" }
                FilterTitle { width: 200; label: "Filter"; value: "All" }
            }
        })");
    QQuickItem* fill = find("list-panel-fill");
    // Mapped to the scene, because the fill's own x is relative to its parent and would not show
    // whether it touches the window's edge.
    const QPointF left = fill->mapToScene(QPointF(0, 0));
    EXPECT_DOUBLE_EQ(left.x(), 0);
    EXPECT_DOUBLE_EQ(fill->width(), 400);
    // The row stays at the section's own left edge, so only the background widens and the content
    // keeps in line with the cards below it.
    EXPECT_DOUBLE_EQ(find("row")->mapToScene(QPointF(0, 0)).x(), 16);
    EXPECT_EQ(text("card-note"), u"Sealed on this device.");
}
