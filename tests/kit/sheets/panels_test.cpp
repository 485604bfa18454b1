/*
 * Opens sheets and settings panels over a test window and checks their size, barrier, tap handling
 * and close buttons. Tests open a route through KitSheets, wait until it is open, then measure
 * items found by object name, read pixels or send real clicks. Taps and inner closes are counted
 * in properties of the QML window, so a test can tell which layer received a click. Because panels
 * are looked up by name, a closed route has to settle before the next one is measured.
 */
#include "app/kit/sheets/kit_routes.h"
#include "tests/kit/kit_routes_fixture.h"

using namespace velkani;
using test::sameColour;

namespace {

constexpr char kPanelsWindow[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Kit
    Window {
        id: win
        width: 1280; height: 720
        color: "white"
        property int innerCloses: 0
        property int homeTaps: 0
        property bool homeTakesTaps: true
        property int settingsTaps: 0
        property int sheetTaps: 0
        property Component tall: Component { Item { implicitHeight: 1000 } }
        property Component brief: Component { Item { implicitHeight: 100 } }
        property Component tappable: Component {
            Item {
                objectName: "tappable"
                implicitHeight: 100
                TapHandler { onTapped: win.sheetTaps++ }
            }
        }
        property Component innerClose: Component {
            Item {
                implicitHeight: 120
                SheetCloseButton { handler: () => innerCloses++ }
            }
        }
        // A settings page that opens a sheet and pushes a page of its own.
        property Component settings: Component {
            Item {
                id: settingsPage
                objectName: "settings-page"
                TapHandler { onTapped: win.settingsTaps++ }
                function openSheet() { Sheets.showModal(settingsPage, win.tappable) }
                function pushPage() { StackView.view.push(deeper) }
            }
        }
        property Component deeper: Component { Item { objectName: "deeper-page" } }
        Item {
            objectName: "home"
            anchors.fill: parent
            TapHandler {
                enabled: win.homeTakesTaps
                onTapped: win.homeTaps++
            }
        }
    })";

class PanelsTest : public test::KitRoutesTest {
protected:
    void SetUp() override { load(kPanelsWindow); }

    // content names one of the window's Component properties, such as "tall" or "brief"; home is
    // the item the sheet is opened from.
    QObject* modal(const char* content, bool dismissible = true)
    {
        return m_sheets.showModal(find("home"), component(content), dismissible);
    }

    // Being a member of the derived fixture, it is destroyed before the window that the base
    // fixture holds.
    KitSheets m_sheets;
};

} // namespace

TEST_F(PanelsTest, panels_follow_the_size_rule_in_a_large_and_a_small_window)
{
    struct Row {
        QSize window;
        QSizeF panel; // width, maximum height
    };
    // The figures fit a margin of 24 on each side, capped at 720 by 640. At 1280x720 the margins
    // would leave 1232 by 672, so both caps apply; at 600x500 they leave 552 by 452, below the
    // caps.
    const Row rows[] = { { { 1280, 720 }, { 720, 640 } }, { { 600, 500 }, { 552, 452 } } };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.window.width() << "x" << row.window.height());
        m_window->resize(row.window);
        // A resize reaches the content item through window events, so measuring straight away
        // could still see the old size.
        VELKANI_WAIT_EQ(m_window->contentItem()->width(), row.window.width());

        for (const char* content : { "tall", "brief" }) {
            QObject* sheet = modal(content);
            waitOpen(sheet);
            const QRectF rect = rectOf("desktop-sheet");
            EXPECT_EQ(rect.width(), row.panel.width());
            // Content of 1000 is cut to the maximum height while content of 100 keeps its own.
            // Wrapping "tall" in a std::string compares the text, not two pointers.
            EXPECT_EQ(rect.height(), content == std::string("tall") ? row.panel.height() : 100.0);
            EXPECT_EQ(rect.center().x(), row.window.width() / 2.0);
            EXPECT_EQ(rect.center().y(), row.window.height() / 2.0);
            QMetaObject::invokeMethod(sheet, "close");
            // Lets the close settle, since the next round looks up "desktop-sheet" by name again.
            test::drainEvents();
        }

        QObject* settings = m_sheets.openSettingsPage(find("home"), component("settings"));
        waitOpen(settings);
        // Unlike a sheet, the settings panel takes the full maximum height: its page sets no
        // implicit height, yet the size equals the row's panel.
        EXPECT_EQ(rectOf("desktop-popup").size(), row.panel);
        QMetaObject::invokeMethod(settings, "close");
        test::drainEvents();
    }
}

TEST_F(PanelsTest, the_barrier_over_white_is_black_at_80_percent)
{
    waitOpen(modal("brief"));
    // White under 80 percent black keeps a fifth of its light: 255 * 0.2 = 51. The point (5, 5)
    // lies well outside the centred panel, so it shows the barrier.
    EXPECT_TRUE(sameColour(pixel({ 5, 5 }), QColor(51, 51, 51))) << pixel({ 5, 5 }).name().toStdString();
}

TEST_F(PanelsTest, a_sheet_from_a_settings_panel_has_a_clear_barrier_and_covers_the_panel_exactly)
{
    QObject* settings = m_sheets.openSettingsPage(find("home"), component("settings"));
    waitOpen(settings);
    // Taken before the sheet opens, as the reference for what the sheet's own barrier must leave
    // unchanged.
    const QColor dimmed = pixel({ 5, 5 });
    const QRectF panel = rectOf("desktop-popup");

    QMetaObject::invokeMethod(find<QObject>("settings-page"), "openSheet");
    QQuickItem* sheetPanel = nullptr;
    // The sheet is opened from QML, which hands no route back to the test, so its panel is polled
    // for by name.
    VELKANI_WAIT_TRUE((sheetPanel = shown("desktop-sheet")));
    test::drainEvents();
    EXPECT_EQ(sceneRect(sheetPanel), panel);
    // One dark barrier only: the sheet's own is clear.
    EXPECT_TRUE(sameColour(pixel({ 5, 5 }), dimmed));
    // A second dark barrier would have multiplied again: 51 * 0.2 is about 10.
    EXPECT_TRUE(sameColour(dimmed, QColor(51, 51, 51)));
}

// Qt Quick offers a press to the handlers of every item under it; a route
// keeps its taps from what it covers, also from a panel it was opened in.
TEST_F(PanelsTest, taps_on_a_route_reach_its_own_handlers_and_nothing_beneath_it)
{
    const auto taps = [this](const char* name) { return m_window->property(name).toInt(); };
    // Not dismissible, so the later click on the barrier cannot close the sheet and the two counts
    // speak of the same open route.
    QObject* sheet = modal("tappable", false);
    waitOpen(sheet);
    clickOn("tappable");
    click({ 5, 5 });
    EXPECT_EQ(taps("sheetTaps"), 1);
    EXPECT_EQ(taps("homeTaps"), 0);
    QMetaObject::invokeMethod(sheet, "close");
    VELKANI_WAIT_TRUE(shown("tappable") == nullptr);
    click({ 5, 5 });
    EXPECT_EQ(taps("homeTaps"), 1) << "the page takes taps again once the route closed";
    // Sitting out a press leaves a handler's own binding in charge.
    m_window->setProperty("homeTakesTaps", false);
    click({ 5, 5 });
    // Had the handler's enabled binding been replaced by a fixed true, this click would have
    // raised homeTaps to 2.
    EXPECT_EQ(taps("homeTaps"), 1);
    m_window->setProperty("homeTakesTaps", true);

    waitOpen(m_sheets.openSettingsPage(find("home"), component("settings")));
    QMetaObject::invokeMethod(find<QObject>("settings-page"), "openSheet");
    VELKANI_WAIT_TRUE(shown("tappable") != nullptr);
    clickOn("tappable");
    // The counters run on through the test: this is the second tap on the sheet content, while
    // homeTaps still holds the single tap from before.
    EXPECT_EQ(taps("sheetTaps"), 2);
    EXPECT_EQ(taps("settingsTaps"), 0);
    EXPECT_EQ(taps("homeTaps"), 1);
}

TEST_F(PanelsTest, a_non_dismissible_sheet_ignores_outside_clicks_yet_corner_close_closes_it)
{
    QObject* sheet = m_sheets.showSheet(find("home"), component("brief"), QStringLiteral("Pick one"), false);
    waitOpen(sheet);
    // Attached before anything can close the route, so that an early report would be counted too.
    test::RouteWatch watch(sheet);
    click({ 5, 5 });
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    test::drainEvents();
    // With dismissible false, Escape is ignored just like the click on the barrier.
    EXPECT_TRUE(sheet->property("opened").toBool());
    // The heading's close button handed the corner its job.
    EXPECT_NE(shown("close-placeholder"), nullptr);

    clickOn("corner-close");
    EXPECT_EQ(watch.reports, 1);
    // Closing from the corner reports once and carries no result, which shows as an invalid
    // QVariant.
    EXPECT_FALSE(watch.value.isValid());
}

TEST_F(PanelsTest, an_inner_close_button_claims_the_corner_and_leaves_a_placeholder)
{
    QObject* plain = modal("brief");
    waitOpen(plain);
    test::RouteWatch plainWatch(plain);
    // Without a SheetCloseButton in the content nothing claims the corner, so the corner button
    // closes the route itself.
    EXPECT_EQ(shown("close-placeholder"), nullptr);
    clickOn("corner-close");
    EXPECT_EQ(plainWatch.reports, 1);
    test::drainEvents();

    QObject* claimed = modal("innerClose");
    waitOpen(claimed);
    QQuickItem* placeholder = shown("close-placeholder");
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->size(), QSizeF(44, 24));
    // The visible close button is the one inside the corner; the content keeps a 44 by 24
    // placeholder where its own button was declared.
    EXPECT_EQ(shown("close-button"), shown("corner-close")->findChild<QQuickItem*>(QStringLiteral("close-button")));
    clickOn("corner-close");
    EXPECT_EQ(m_window->property("innerCloses").toInt(), 1);
    // The inner handler decides: it kept the sheet open.
    EXPECT_TRUE(claimed->property("opened").toBool());
}

TEST_F(PanelsTest, a_page_pushed_in_a_settings_panel_stays_inside_and_the_corner_closes_the_whole_panel)
{
    QObject* settings = m_sheets.openSettingsPage(find("home"), component("settings"));
    waitOpen(settings);
    test::RouteWatch watch(settings);
    const QRectF panel = rectOf("desktop-popup");
    QMetaObject::invokeMethod(find<QObject>("settings-page"), "pushPage");
    QQuickItem* deeper = nullptr;
    // The page slides in when pushed, so its place is measured only once x is back at 0.
    VELKANI_WAIT_TRUE((deeper = find("deeper-page")) && deeper->isVisible() && deeper->x() == 0);
    EXPECT_TRUE(panel.contains(sceneRect(deeper))) << sceneRect(deeper).x() << "," << sceneRect(deeper).y();
    // The settings page and the pushed one. The count shows that the push went to the panel's own
    // stack.
    EXPECT_EQ(find("desktop-popup-nav")->property("depth").toInt(), 2);

    clickOn("corner-close");
    // One click ends the route although two pages are stacked; the corner does not pop a page
    // first.
    EXPECT_EQ(watch.reports, 1);
}
