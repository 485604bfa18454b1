// Capsules, the circle row, stacked filter chips, panel rows and settings
// choices in a real offscreen window, found by their keys.
#include "app/theme/colour.h"
#include "tests/kit/kit_widget_fixture.h"
#include "tests/support/wait.h"

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// Scenes note what their items signal in properties of the root window, such as taps, picked or
// reports. window() reads these back, so a test can compare the whole sequence of signals in order
// and not only the last one.
class ChipsAndRowsTest : public test::KitWidgetTest {
protected:
    QVariant window(const char* property) const { return m_window->property(property); }
};

// A template whose %1 becomes the selected circle. The selection is a property of the window, so a
// test can also change it after loading.
const char* const kCircleRow = R"(
    import QtQuick
    import Velkani.Kit
    Window {
        width: 600; height: 100
        property string selected: "%1"
        property var taps: []
        CircleCapsuleRow {
            width: parent.width
            circles: [{ id: "c1", name: "Family", count: 3 }, { id: "c2", name: "Work", count: 0 }]
            selectedId: selected
            totalCount: 7
            onAllTapped: taps = taps.concat(["all"])
            onCircleTapped: id => taps = taps.concat([id])
            onManageTapped: taps = taps.concat(["manage"])
        }
    })";

} // namespace

TEST_F(ChipsAndRowsTest, circle_row_keys_select_and_report_taps)
{
    // The placeholder is filled in a QString, then turned back into the plain characters load()
    // takes. The temporaries live until the end of this statement, so the pointer stays valid for
    // the whole call.
    load(QString::fromUtf8(kCircleRow).arg(QStringLiteral("c2")).toUtf8().constData());
    for (const char* key : { "circle-cap-all", "circle-cap-c1", "circle-cap-c2", "circle-cap-manage" })
        ASSERT_NE(find(key), nullptr) << key;
    EXPECT_FALSE(find("circle-cap-all")->property("selected").toBool());
    EXPECT_FALSE(find("circle-cap-c1")->property("selected").toBool());
    EXPECT_TRUE(find("circle-cap-c2")->property("selected").toBool());
    EXPECT_EQ(text("circle-cap-c1-label"), u"Family");
    // Selected: the accent fill, the brand colour; otherwise the surface.
    EXPECT_EQ(find("circle-cap-c2")->property("color").value<QColor>(), ThemeQml::instance()->tokens()->brand());
    EXPECT_EQ(find("circle-cap-c1")->property("color").value<QColor>(), ThemeQml::instance()->tokens()->surface());

    for (const char* key : { "circle-cap-c1", "circle-cap-all", "circle-cap-manage" })
        click(key);
    // A circle reports its id and not its name: "c1", not "Family". The list follows the order of
    // the clicks, which differs from the order on screen.
    EXPECT_EQ(window("taps").toStringList(), QStringList({ u"c1"_s, u"all"_s, u"manage"_s }));
}

// "All" stands for an empty selection only and is no fallback: with the unknown id "gone" nothing
// is marked. Otherwise the row would claim to show everything while a filter is set.
TEST_F(ChipsAndRowsTest, an_unmatched_circle_selects_nothing_not_even_all)
{
    load(QString::fromUtf8(kCircleRow).arg(QStringLiteral("gone")).toUtf8().constData());
    for (const char* key : { "circle-cap-all", "circle-cap-c1", "circle-cap-c2" })
        EXPECT_FALSE(find(key)->property("selected").toBool()) << key;
    m_window->setProperty("selected", QString());
    EXPECT_TRUE(find("circle-cap-all")->property("selected").toBool());
}

// Leaving out the label is honoured only when there is an icon. "no-icon" asks for the same and
// still shows "Files", since it would otherwise have nothing to say what it is.
TEST_F(ChipsAndRowsTest, capsule_shows_its_label_unless_an_icon_stands_for_it)
{
    load(R"(
        import QtQuick
        import Velkani.Kit
        Window {
            width: 400; height: 200
            property int taps: 0
            Column {
                VelkaniCapsule { objectName: "icon-only"; label: "Photos"; icon: "P"; showLabel: false; count: "4" }
                VelkaniCapsule { objectName: "no-icon"; label: "Files"; showLabel: false }
                VelkaniCapsule { objectName: "off"; label: "Off"; enabled: false; onTapped: taps++ }
            }
        })");
    EXPECT_FALSE(find("icon-only-label")->isVisible());
    EXPECT_TRUE(find("no-icon-label")->isVisible());
    EXPECT_DOUBLE_EQ(find("off")->opacity(), 0.45);
    // The click lands on a disabled capsule, so the handler that would raise taps must not run.
    click("off");
    EXPECT_EQ(window("taps").toInt(), 0);
}

// After a theme switch the unselected fill eases to the new surface and the
// label stays readable on it, on the page and inside a sheet alike.
TEST_F(ChipsAndRowsTest, capsule_fill_follows_the_theme_and_its_label_reads_on_it)
{
    // The second capsule sits under an item with velkaniPopupTokens set, as inside a sheet, and
    // has to take its colours from the popup tokens. The first has no such ancestor and uses those
    // of the page.
    load(R"(
        import QtQuick
        import Velkani.Kit
        Window {
            width: 400; height: 200
            Column {
                VelkaniCapsule { objectName: "page-cap"; label: "Next"; icon: "chevron_right" }
                Item {
                    property bool velkaniPopupTokens: true
                    width: sheetCap.width; height: sheetCap.height
                    VelkaniCapsule { id: sheetCap; objectName: "sheet-cap"; label: "In 1 hour" }
                }
            }
        })");
    ThemeQml* theme = ThemeQml::instance();
    const struct {
        const char* key;
        TokensView* tokens;
    } capsules[] = { { "page-cap", theme->tokens() }, { "sheet-cap", theme->popupTokens() } };
    // Both values are worked out before the first round, so setDark() in the loop doesn't change
    // them. The theme is switched to the other mode first and then back, which leaves the shared
    // theme as it was found.
    for (const bool dark : { !theme->dark(), theme->dark() }) {
        theme->setDark(dark);
        for (const auto& capsule : capsules) {
            SCOPED_TRACE(std::string(capsule.key) + (dark ? " dark" : " light"));
            QQuickItem* box = find(capsule.key);
            ASSERT_NE(box, nullptr);
            // The fill is animated, so it is awaited and not compared once. The contrast below
            // must be measured after it has arrived, not on a colour halfway.
            VELKANI_WAIT_EQ_FOR(box->property("color").value<QColor>(), capsule.tokens->surface(), 1000);
            // The label's key is the capsule's key with "-label" added, as in "page-cap-label".
            const QColor ink = find((std::string(capsule.key) + "-label").c_str())->property("color").value<QColor>();
            EXPECT_EQ(ink, capsule.tokens->ink2());
            EXPECT_GE(colour::contrast(ink.rgba(), box->property("color").value<QColor>().rgba()), 4.5);
        }
    }
}

TEST_F(ChipsAndRowsTest, stacked_chips_carry_keys_only_with_a_prefix_and_ring_only_the_selected)
{
    // The placeholder is the key prefix, so the same row can be loaded once with keys and once
    // without.
    const char* qml = R"(
        import QtQuick
        import Velkani.Kit
        Window {
            width: 400; height: 120
            property var picked: []
            StackedFilterRow {
                width: parent.width
                chips: [{ label: "Sent", icon: "S", count: 2 }, { label: "Read", icon: "R", count: 1 },
                        { label: "Played", icon: "P", count: 0 }]
                selectedIndex: 1
                keyPrefix: "%1"
                ring: true
                onSelected: i => picked = picked.concat([i])
            }
        })";
    // With the prefix "info-status" the chips are keyed by position, from "info-status-0" to
    // "info-status-2". Only the chip at selectedIndex 1 has a ring, although `ring` is set for the
    // whole row.
    load(QString::fromUtf8(qml).arg(QStringLiteral("info-status")).toUtf8().constData());
    for (const char* key : { "info-status-0", "info-status-1", "info-status-2", "info-status-1-ring" })
        ASSERT_NE(find(key), nullptr) << key;
    EXPECT_EQ(find("info-status-0-ring"), nullptr);
    EXPECT_EQ(find("info-status-2-ring"), nullptr);
    click("info-status-2");
    click("info-status-0");
    // Chips report their position, in the order of the clicks.
    EXPECT_EQ(window("picked").toList(), QVariantList({ 2, 0 }));

    // The first window is dropped before the second is loaded, so none of its items can be found
    // by mistake.
    m_window.reset();
    load(QString::fromUtf8(qml).arg(QString()).toUtf8().constData());
    // These are the names that simply joining an empty prefix and a position would give, with and
    // without the dash. None may exist.
    for (const char* key : { "-0", "-1", "0", "-1-ring" })
        EXPECT_EQ(find(key), nullptr) << key;
}

// The row keeps no value of its own. The scene never writes a report back into `values`, so sound
// stays true and both taps report false, while badge goes from false to true. A row that flipped
// itself would report true on the second tap.
TEST_F(ChipsAndRowsTest, toggle_row_reports_the_negation_of_its_built_value_each_tap)
{
    load(R"(
        import QtQuick
        import Velkani.Kit
        Window {
            width: 400; height: 300
            property var reports: []
            SettingsToggleGroup {
                width: parent.width
                title: "Alerts"
                toggles: [{ key: "sound", label: "Sound" }, { key: "badge", label: "Badge" }]
                values: ({ sound: true, badge: false })
                onChanged: (key, value) => reports = reports.concat([key + "=" + value])
            }
        })");
    click("toggle-sound");
    click("toggle-sound");
    click("toggle-badge");
    EXPECT_EQ(window("reports").toStringList(), QStringList({ u"sound=false"_s, u"sound=false"_s, u"badge=true"_s }));
}

TEST_F(ChipsAndRowsTest, toggle_rows_are_as_tall_as_their_badges_so_badges_never_overlap)
{
    load(R"(
        import QtQuick
        import Velkani.Kit
        Window {
            width: 400; height: 300
            SettingsToggleGroup {
                width: parent.width
                title: "Alerts"
                toggles: [{ key: "sound", label: "Sound" }, { key: "badge", label: "Badge" }]
                values: ({ sound: true, badge: false })
            }
        })");
    settle();
    QList<QRectF> badges;
    for (const char* key : { "toggle-sound", "toggle-badge" }) {
        QQuickItem* row = find(key);
        // Both rows name their badge alike, so the search is limited to the row in hand.
        QQuickItem* badge = find("on-off-badge", row);
        ASSERT_NE(badge, nullptr) << key;
        // Row and badge are both mapped to the scene, which makes them comparable with each other
        // and with the badge of the other row.
        const QRectF rowBox = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
        badges.append(badge->mapRectToScene(QRectF(0, 0, badge->width(), badge->height())));
        EXPECT_TRUE(rowBox.contains(badges.last())) << key;
    }
    // Containment alone would still pass if the rows themselves overlapped, so the two badges are
    // also compared directly.
    EXPECT_FALSE(badges[0].intersects(badges[1]));
}

TEST_F(ChipsAndRowsTest, radio_group_marks_only_a_matching_value_and_shows_its_extra)
{
    const char* qml = R"(
        import QtQuick
        import Velkani.Kit
        Window {
            width: 400; height: 400
            property string current: "%1"
            property var reports: []
            SettingsRadioGroup {
                width: parent.width
                title: "Theme"
                choices: [{ value: "light", label: "Light" }, { value: "dark", label: "Dark" }]
                value: current
                extras: ({ dark: extra })
                onChanged: v => reports = reports.concat([v])
            }
            Component { id: extra; Rectangle { objectName: "dark-extra"; height: 20 } }
        })";
    // "sepia" is none of the choices, so no radio may be marked and no extra created. The first
    // choice must not be taken as a default.
    load(QString::fromUtf8(qml).arg(QStringLiteral("sepia")).toUtf8().constData());
    auto marks = all();
    int selected = 0;
    // Goes through every item found, whatever its kind. An item without a `selected` property
    // gives an invalid variant, which counts as false.
    for (QQuickItem* item : marks)
        selected += item->property("selected").toBool() ? 1 : 0;
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(find("dark-extra"), nullptr);

    m_window->setProperty("current", QStringLiteral("dark"));
    // The extra is filed under "dark" and comes into being only once that value is current, so it
    // is awaited.
    VELKANI_WAIT_TRUE(find("dark-extra") != nullptr);
    click("radio-dark");
    click("radio-light");
    // A tap on the choice that is already current is reported as well, hence "dark" comes first.
    EXPECT_EQ(window("reports").toStringList(), QStringList({ u"dark"_s, u"light"_s }));
}

TEST_F(ChipsAndRowsTest, panel_row_shows_an_arrow_only_when_it_can_be_tapped_and_no_empty_subtitle)
{
    load(R"(
        import QtQuick
        import Velkani.Kit
        Window {
            width: 400; height: 300
            property int taps: 0
            Column {
                width: parent.width
                PanelRow { objectName: "plain"; title: "Plain"; subtitle: "" }
                PanelRow { objectName: "tap"; title: "Tap"; subtitle: "More"; tappable: true; dot: true; onTapped: taps++ }
            }
        })");
    const auto arrows = all("panel-row-arrow");
    ASSERT_EQ(arrows.size(), 1);
    // The arrow lies two levels below its row, so this ties the one arrow to the tappable row.
    EXPECT_EQ(arrows.first()->parentItem()->parentItem(), find("tap"));
    const auto subtitles = all("panel-row-subtitle");
    ASSERT_EQ(subtitles.size(), 2);
    // Both rows have a subtitle item, but the empty one is hidden. Asking that the two differ
    // means exactly one is visible, whichever is found first.
    EXPECT_NE(subtitles[0]->isVisible(), subtitles[1]->isVisible());
    click("tap");
    EXPECT_EQ(window("taps").toInt(), 1);
}
