#include "app/diag/event_log.h"
#include "app/screens/screens_qml.h"
#include "app/theme/theme_qml.h"
#include "tests/support/wait.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace velkani;

namespace {

// A screen with a click counter under a splash whose state is ready at once.
const char kScene[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 400; height: 600; visible: true
        MouseArea {
            objectName: "below"
            property int clicks: 0
            anchors.fill: parent
            onClicked: clicks++
        }
        LaunchOverlay {
            objectName: "overlay"
            anchors.fill: parent
            loaded: true; dataReady: true; onboarded: true
        }
    })";

} // namespace

TEST(LaunchOverlay, covers_the_screen_until_dismissed_then_clicks_reach_it)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    registerThemeQmlTypes();
    registerScreensQmlTypes();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(kScene, QUrl(QStringLiteral("scene.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QObject* below = root->findChild<QObject*>(QStringLiteral("below"));
    QObject* overlay = root->findChild<QObject*>(QStringLiteral("overlay"));
    QObject* timeline = root->findChild<QObject*>(QStringLiteral("launch.timeline"));
    ASSERT_TRUE(below && overlay && timeline);
    const QPoint centre(200, 300);
    auto clicks = [&] { return below->property("clicks").toInt(); };

    // Showing: the theme's surface fills the window, the picture sits in the
    // middle, and clicks stop at the splash.
    const QImage shot = window->grabWindow();
    const qreal dpr = shot.devicePixelRatio();
    const QColor surface = ThemeQml::instance()->tokens()->surface();
    EXPECT_EQ(QColor(shot.pixel(QPoint(2, 2) * dpr)), surface);
    // The brand mark's middle, 168 px down the 240x400 picture.
    EXPECT_NE(QColor(shot.pixel(QPoint(200, 268) * dpr)), surface);
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicks(), 0);
    EXPECT_FALSE(overlay->property("dismissed").toBool());

    // The animation's frame at 1 s: a returning user's splash lifts.
    const size_t mark = EventLog::instance().events().size();
    timeline->setProperty("elapsed", 1.0);
    ASSERT_TRUE(overlay->property("dismissed").toBool());
    const auto events = EventLog::instance().events();
    ASSERT_EQ(events.size(), mark + 1);
    EXPECT_EQ(events.back().action, u"splash_done");
    EXPECT_EQ(*events.back().data, (Json { { "why", "ready" }, { "ms", 1000 } }));

    // While it fades, clicks already reach the screen below.
    ASSERT_FALSE(overlay->property("gone").toBool());
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicks(), 1);

    // Gone: nothing drawn, nothing caught.
    VELKANI_WAIT_TRUE(overlay->property("gone").toBool());
    EXPECT_FALSE(root->findChild<QQuickItem*>(QStringLiteral("launch.layer"))->isVisible());
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicks(), 2);
    EXPECT_EQ(EventLog::instance().events().size(), mark + 1);
}
