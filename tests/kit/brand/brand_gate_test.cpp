// The brand gate and progress bar in a real offscreen window: no back
// action leaves the gate, a missing mascot shows the logo, the optional
// pieces appear only when given, and the bar's determinate and sweeping
// forms.
#include "app/kit/brand/brand_gate.h"
#include "app/kit/emoji/sticker_assets.h"
#include "tests/kit/kit_widget_fixture.h"

#include <QDir>
#include <QImage>

using namespace velkani;

namespace {

// The gate sits on a StackView above a home page, so a pop would have somewhere to go. Both
// shortcuts count in `backs` before they pop, which tells a back action that got through from one
// the gate swallowed. The mascot name has no picture behind it, so every gate here falls back to
// the logo, and the gate's action only raises `actions`.
constexpr char kBrandGateWindow[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Theme
    import Velkani.Kit
    Window {
        id: window
        width: 480; height: 800
        color: "white"
        property bool dark: false
        Binding { target: Theme; property: "dark"; value: window.dark }
        property int backs: 0
        property int actions: 0
        property alias depth: navigator.depth
        property alias busy: navigator.busy
        property alias gate: gateComponent
        Shortcut { sequence: "Escape"; onActivated: { backs++; navigator.pop() } }
        Shortcut { sequences: [StandardKey.Back]; onActivated: { backs++; navigator.pop() } }
        StackView {
            id: navigator
            objectName: "navigator"
            anchors.fill: parent
            initialItem: Item { objectName: "home" }
        }
        Component {
            id: gateComponent
            BrandGate {
                mascot: "not-shipped"
                title: "Time to update"
                text: "This version can no longer reach the relay."
                footnote: "Your chats stay on this device."
                onAction: actions++
            }
        }
        function pushGate(props) { navigator.push(gateComponent, props) }
    })";

class BrandGateTest : public test::KitWidgetTest {
protected:
    void SetUp() override { load(kBrandGateWindow); }

    // Pushes a gate and returns once it can take input. The given properties override those set in
    // the component, so a test states only what it changes.
    void pushGate(const QVariantMap& properties = {})
    {
        // Parameters of a QML function without type annotations are QVariants to the meta-object
        // system, so the map has to be wrapped as one for the call to match.
        QMetaObject::invokeMethod(m_window.get(), "pushGate", Q_ARG(QVariant, properties));
        // The lookup is repeated inside the wait, because the gate need not exist yet when the
        // wait begins. Focus matters as well: keys sent earlier would miss the gate.
        VELKANI_WAIT_TRUE(find("brand-gate") != nullptr && find("brand-gate")->hasActiveFocus());
        // The navigator takes no input while it moves pages.
        VELKANI_WAIT_TRUE(!m_window->property("busy").toBool());
        settle();
    }
};

TEST_F(BrandGateTest, back_cannot_leave_the_gate)
{
    pushGate();
    // Home and the gate. Without this check the depth of 2 expected at the end would prove
    // nothing.
    ASSERT_EQ(m_window->property("depth").toInt(), 2);
    // Tries the three ways back in turn: Escape, the Back key and the mouse's back button.
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QTest::keyClick(m_window.get(), Qt::Key_Back);
    QTest::mouseClick(m_window.get(), Qt::BackButton, {}, QPoint(240, 400));
    // Lets queued events run first, so a late back action would still be counted.
    test::drainEvents();
    // Zero `backs` means the gate consumed the input itself. The depth alone could not show this,
    // as it would also stay at 2 if a shortcut fired without popping.
    EXPECT_EQ(m_window->property("backs").toInt(), 0);
    EXPECT_EQ(m_window->property("depth").toInt(), 2);
    EXPECT_TRUE(find("brand-gate")->isVisible());
}

TEST_F(BrandGateTest, a_missing_mascot_shows_the_72_px_logo)
{
    // Follows one name through its three forms: the asset path, the resource path for file access
    // from C++ and the qrc URL for QML. All three must name the same file.
    EXPECT_EQ(BrandGate::mascotAsset(QStringLiteral("party")), QStringLiteral("assets/stickers/velkani_v1/party.webp"));
    EXPECT_EQ(stickerAssetPath(BrandGate::mascotAsset(QStringLiteral("party"))),
        QStringLiteral(":/velkani/assets/stickers/velkani_v1/party.webp"));
    EXPECT_EQ(stickerAssetUrl(QStringLiteral("assets/stickers/velkani_v1/party.webp")),
        QUrl(QStringLiteral("qrc:/velkani/assets/stickers/velkani_v1/party.webp")));

    pushGate();
    QQuickItem* sticker = find("brand-gate-sticker");
    // The logo replaces the sticker only after loading has failed, so visibility is checked once
    // the error status has arrived.
    VELKANI_WAIT_EQ(sticker->property("status").toInt(), 3); // Image.Error
    EXPECT_FALSE(sticker->isVisible());
    QQuickItem* logo = find("brand-gate-mascot-logo");
    EXPECT_TRUE(logo->isVisible());
    EXPECT_DOUBLE_EQ(logo->width(), 72);
}

TEST_F(BrandGateTest, the_optional_pieces_show_only_when_given_and_busy_ignores_taps)
{
    pushGate();
    // The pieces exist even when nothing was given for them; they are merely hidden, so each
    // lookup has to succeed.
    for (const char* piece : { "brand-gate-progress", "brand-gate-action", "brand-gate-extra" }) {
        SCOPED_TRACE(piece);
        EXPECT_FALSE(find(piece)->isVisible());
    }
    EXPECT_TRUE(find("brand-gate-title")->isVisible());
    EXPECT_TRUE(find("brand-gate-footnote")->isVisible());

    QQuickItem* gate = find("brand-gate");
    // Set on the open gate and not at the push, so the pieces must appear by themselves when their
    // values arrive.
    gate->setProperty("actionLabel", QStringLiteral("Update"));
    gate->setProperty("progress", 0.5);
    gate->setProperty("progressCaption", QStringLiteral("Downloading…"));
    settle();
    EXPECT_TRUE(find("brand-gate-progress")->isVisible());
    EXPECT_TRUE(find("brand-gate-progress-caption")->isVisible());
    // This click has to count, or the unchanged count under `busy` would say nothing.
    click("brand-gate-action");
    EXPECT_EQ(m_window->property("actions").toInt(), 1);
    gate->setProperty("busy", true);
    settle();
    // The second argument limits the search to the action button, so a spinner elsewhere could not
    // satisfy the check.
    EXPECT_TRUE(find("gradient-button-spinner", find("brand-gate-action"))->isVisible());
    click("brand-gate-action");
    // Still 1: the button stays visible while busy but drops the tap.
    EXPECT_EQ(m_window->property("actions").toInt(), 1);
}

// The gate fills the window with the page colour in both palettes; the
// pictures go to VELKANI_SHOT_DIR when it is set.
TEST_F(BrandGateTest, the_gate_covers_the_window_in_both_palettes)
{
    // Empty when the variable is not set; the test then compares colours and writes no files.
    const QString shots = qEnvironmentVariable("VELKANI_SHOT_DIR");
    pushGate({ { QStringLiteral("progress"), 0.6 }, { QStringLiteral("actionLabel"), QStringLiteral("Update now") },
        { QStringLiteral("progressCaption"), QStringLiteral("60 % downloaded") } });
    // The same open gate serves both rounds, so its colours have to follow the palette without a
    // new push.
    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        m_window->setProperty("dark", dark);
        settle();
        const QImage picture = m_window->grabWindow();
        const QColor page = find("brand-gate")->property("color").value<QColor>();
        // Two opposite corners of the 480 by 800 window. Together they show that the gate reaches
        // all four edges, as the window itself is white. The expected colour is read again for
        // each palette.
        EXPECT_EQ(picture.pixelColor(4, 4).rgb(), page.rgb());
        EXPECT_EQ(picture.pixelColor(475, 795).rgb(), page.rgb());
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            picture.save(
                shots + (dark ? QStringLiteral("/brand-gate-dark.png") : QStringLiteral("/brand-gate-light.png")));
        }
    }
}

TEST_F(BrandGateTest, the_bar_fills_to_its_clamped_value_or_sweeps_without_one)
{
    // 1.5 is beyond the end and is clamped to 1, so the fill is as wide as the bar and no wider.
    pushGate({ { QStringLiteral("progress"), 1.5 } });
    QQuickItem* gate = find("brand-gate");
    QQuickItem* bar = find("brand-gate-progress");
    QQuickItem* fill = find("brand-progress-fill", bar);
    // An animation is a plain QObject and no visual item, so it is searched by object name among
    // the bar's descendants.
    QObject* sweep = bar->findChild<QObject*>(QStringLiteral("brand-progress-sweep-animation"));
    ASSERT_NE(sweep, nullptr);
    EXPECT_DOUBLE_EQ(fill->width(), bar->width());
    EXPECT_FALSE(sweep->property("running").toBool());

    gate->setProperty("progress", 0.25);
    // The width is read straight after the property is set, without a wait: the fill has to jump
    // to its value and not glide there.
    EXPECT_DOUBLE_EQ(fill->width(), bar->width() / 4);

    // A negative progress sweeps; a value again stops the sweep.
    gate->setProperty("progress", -1);
    EXPECT_TRUE(sweep->property("running").toBool());
    EXPECT_FALSE(fill->isVisible());
    QQuickItem* segment = find("brand-progress-sweep", bar);
    // The moving piece takes 42 % of the bar. It may travel from wholly outside on the left, x =
    // -0.42 of the width, to just past the right edge, x = the full width. The test checks these
    // limits because the exact position depends on the time of reading.
    EXPECT_DOUBLE_EQ(segment->width(), 0.42 * bar->width());
    EXPECT_GE(segment->x(), -0.42 * bar->width());
    EXPECT_LE(segment->x(), bar->width());
    // Zero is a real value and means an empty bar; only a negative one asks for the sweep.
    gate->setProperty("progress", 0.0);
    EXPECT_FALSE(sweep->property("running").toBool());
    EXPECT_DOUBLE_EQ(fill->width(), 0);
}

} // namespace
