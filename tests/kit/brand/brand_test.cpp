// The brand pieces and the gradient action button in a real offscreen
// window: the logo's drawing at two sizes, the tagline's words and spacing,
// the chrome dialog's box in a large and a small window, and the action
// button's size, disabled look, taps and tooltip.
#include "app/kit/sheets/kit_routes.h"
#include "tests/kit/kit_routes_fixture.h"

#include <QImage>
#include <QPointer>

using namespace velkani;

namespace {

constexpr char kBrandWindow[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Kit
    Window {
        width: 1000; height: 700
        color: "white"
        property int taps: 0
        Item { objectName: "home"; anchors.fill: parent }
        VelkaniLogo { objectName: "logo-30"; x: 10; y: 10; size: 30 }
        VelkaniLogo { objectName: "logo-96"; x: 60; y: 10; size: 96 }
        VelkaniTagline { objectName: "tagline"; x: 10; y: 150 }
        readonly property bool tipShown: fab.ToolTip.visible
        readonly property string tipText: fab.ToolTip.text
        GradientFab { id: fab; objectName: "fab"; x: 10; y: 200; icon: "add"; tooltip: "New chat"; onClicked: taps++ }
        property Component dialogContent: Component {
            Rectangle { implicitHeight: 200; color: "transparent" }
        }
    })";

class BrandTest : public test::KitRoutesTest {
protected:
    void SetUp() override { load(kBrandWindow); }

    // The colour of the logo called `name` at (u, v) of its 100-unit drawing.
    QColor logoAt(const QImage& shot, const char* name, double u, double v) const
    {
        QQuickItem* logo = find(name);
        const QPointF at = logo->mapToScene(QPointF(u * logo->width() / 100, v * logo->height() / 100));
        return shot.pixelColor(at.toPoint());
    }

    static bool near(QColor a, QColor b)
    {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
    }
};

TEST_F(BrandTest, the_logo_shows_the_same_drawing_at_30_and_96_pixels)
{
    settle();
    const QImage shot = m_window->grabWindow();
    const QColor green(0x96, 0xBE, 0x37), black(0, 0, 0), amber(0xE9, 0xA2, 0x3B), white(255, 255, 255);
    struct Point {
        double u, v;
        QColor colour;
    };
    // Inside the green ring, the black disc, the speech tail, the padlock's
    // body and outside the disc (the window's white).
    const Point points[]
        = { { 6, 50, green }, { 50, 24, black }, { 70, 78, black }, { 40, 62, amber }, { 3, 3, white } };
    for (const char* logo : { "logo-30", "logo-96" })
        for (const Point& p : points) {
            SCOPED_TRACE(testing::Message() << logo << " at " << p.u << "," << p.v);
            EXPECT_TRUE(near(logoAt(shot, logo, p.u, p.v), p.colour))
                << logoAt(shot, logo, p.u, p.v).name().toStdString();
        }
    // The keyhole is large enough to see only in the bigger logo.
    EXPECT_TRUE(near(logoAt(shot, "logo-96", 50, 58.2), black));
}

TEST_F(BrandTest, the_tagline_sets_three_words_each_after_a_dot_with_the_design_gaps)
{
    settle();
    // The words are the delegates' texts, found through the visual tree.
    QList<QQuickItem*> words;
    for (QQuickItem* group : find("tagline")->childItems())
        for (QQuickItem* item : group->childItems())
            if (item->property("english").isValid())
                words.append(item);
    std::sort(words.begin(), words.end(),
        [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({}).x() < b->mapToScene({}).x(); });
    ASSERT_EQ(words.size(), 3);
    EXPECT_EQ(words[0]->property("english").toString(), u"Private");
    EXPECT_EQ(words[1]->property("english").toString(), u"Secure");
    EXPECT_EQ(words[2]->property("english").toString(), u"Direct");
    for (int i = 0; i < 3; ++i) {
        QQuickItem* group = words[i]->parentItem();
        QQuickItem* dot = group->childItems().first();
        EXPECT_NEAR(dot->width(), 7.8, 1e-9);
        EXPECT_NEAR(words[i]->x() - dot->width(), 5.7, 1e-9);
        EXPECT_EQ(words[i]->property("font").value<QFont>().weight(), QFont::ExtraBold);
        if (i > 0) {
            QQuickItem* before = words[i - 1]->parentItem();
            EXPECT_NEAR(group->x() - (before->x() + before->width()), 13.5, 1e-9);
        }
    }
}

TEST_F(BrandTest, the_chrome_dialog_keeps_its_box_inside_the_window_margins_at_two_sizes)
{
    auto* content = m_window->property("dialogContent").value<QQmlComponent*>();
    ASSERT_NE(content, nullptr);
    struct Case {
        int width, height;
        double boxWidth, boxHeight;
    };
    // Wide: 560 at most, as tall as the content and the corner; small: the
    // margins win on both axes.
    for (const Case c : { Case { 1000, 700, 560, 216 }, Case { 400, 200, 364, 120 } }) {
        SCOPED_TRACE(c.width);
        m_window->resize(c.width, c.height);
        settle();
        QPointer<QObject> route = openKitRoute(find("home"), QStringLiteral("ChromeDialog.qml"),
            { { QStringLiteral("content"), QVariant::fromValue(content) } });
        waitOpen(route);
        settle();
        const QRectF box = sceneRect(shown("chrome-dialog-box"));
        const QRectF panel = sceneRect(shown("chrome-dialog"));
        EXPECT_DOUBLE_EQ(box.width(), c.boxWidth);
        EXPECT_DOUBLE_EQ(box.height(), c.boxHeight);
        EXPECT_DOUBLE_EQ(box.center().x(), c.width / 2.0);
        EXPECT_DOUBLE_EQ(box.center().y(), c.height / 2.0);
        // The panel leaves the corner's 16 px at the top and right.
        EXPECT_EQ(panel, box.adjusted(0, 16, -16, 0));
        const QRectF corner = sceneRect(shown("corner-close"));
        EXPECT_DOUBLE_EQ(corner.right(), box.right());
        EXPECT_DOUBLE_EQ(corner.top(), box.top());
        clickOn("corner-close");
        // A closed route deletes itself.
        VELKANI_WAIT_TRUE(route.isNull());
    }
}

TEST_F(BrandTest, the_action_button_fades_when_disabled_and_taps_only_when_enabled)
{
    QQuickItem* fab = find("fab");
    EXPECT_EQ(fab->width(), 58);
    EXPECT_EQ(fab->height(), 58);
    clickOn("fab");
    EXPECT_EQ(m_window->property("taps").toInt(), 1);

    fab->setEnabled(false);
    VELKANI_WAIT_TRUE(fab->opacity() == 0.5);
    clickOn("fab");
    EXPECT_EQ(m_window->property("taps").toInt(), 1);
    fab->setEnabled(true);
    VELKANI_WAIT_TRUE(fab->opacity() == 1);
}

TEST_F(BrandTest, the_action_buttons_tooltip_shows_on_hover)
{
    EXPECT_FALSE(m_window->property("tipShown").toBool());
    // Hover needs a move from somewhere else onto the button.
    QTest::mouseMove(m_window.get(), QPoint(500, 500));
    QTest::mouseMove(m_window.get(), centreOf("fab"), 20);
    VELKANI_WAIT_TRUE(m_window->property("tipShown").toBool());
    EXPECT_EQ(m_window->property("tipText").toString(), u"New chat");
}

} // namespace
