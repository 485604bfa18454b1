// The zoom of the full-screen viewers: every transform change is clamped,
// the zoom signal fires on crossings only, and the real QML item answers
// double taps and the wheel.
#include "app/media/view/gallery_zoom_state.h"
#include "tests/media/media_view_fixture.h"

#include <QJSValue>
#include <QSignalSpy>

namespace velkani::test {
namespace {

constexpr QSizeF kView(1000, 500);
// Height limits the fit: the factor 500 / 300 makes the content 666.667 by 500, so at scale 1 it
// spans x from 166.667 to 833.333. The pan limits expected below follow from these two edges.
constexpr QSizeF kContent(400, 300);

// The signal carries the new zoomed state. The first four pinches multiply up to 1.005, 1.015,
// 1.523 and 1.827, so the threshold is passed once, however far the zoom goes on after that.
TEST(GalleryZoomState, zoom_signal_fires_once_per_crossing_of_1_01)
{
    GalleryZoomState zoom;
    zoom.setViewSize(kView);
    QSignalSpy crossings(&zoom, &GalleryZoomState::zoomChanged);
    const QPointF centre(500, 250);
    zoom.pinchBy(1.005, centre); // 1.005: not zoomed yet
    zoom.pinchBy(1.01, centre); // 1.015
    zoom.pinchBy(1.5, centre);
    zoom.pinchBy(1.2, centre);
    ASSERT_EQ(crossings.size(), 1);
    EXPECT_TRUE(crossings[0][0].toBool());
    // 1.827 * 0.5 would be 0.91, but the scale stops at 1. That is back below the threshold and
    // gives the second signal; the next pinch changes no state and must stay silent.
    zoom.pinchBy(0.5, centre);
    zoom.pinchBy(0.1, centre); // held at 1
    ASSERT_EQ(crossings.size(), 2);
    EXPECT_FALSE(crossings[1][0].toBool());
    EXPECT_DOUBLE_EQ(zoom.scale(), 1);
}

TEST(GalleryZoomState, gestures_end_clamped_and_panning_waits_for_a_zoom)
{
    GalleryZoomState zoom;
    zoom.setViewSize(kView);
    zoom.setContentSize(kContent);
    // The size setters leave a re-clamp to the event loop. Running it here keeps it from mixing
    // with the steps checked below.
    drainEvents();

    zoom.panBy(QPointF(300, 200));
    EXPECT_EQ(zoom.matrix(), galleryIdentity()) << "panning at scale 1 does nothing";

    zoom.pinchBy(2, QPointF(0, 0));
    // Scaled about the corner, the content would leave a gap on the left.
    EXPECT_NEAR(zoom.matrix()[12], -333.333, 1e-3);
    // At scale 2 the right edge lies at 1666.667 + x and may not come inside 1000, so x stops at
    // -666.667. The content is then 1000 tall in a view of 500, which stops y at -500.
    zoom.panBy(QPointF(-5000, -5000));
    EXPECT_NEAR(zoom.matrix()[12], -666.667, 1e-3);
    EXPECT_NEAR(zoom.matrix()[13], -500, 1e-3);
    zoom.panBy(QPointF(100, 100));
    EXPECT_NEAR(zoom.matrix()[12], -566.667, 1e-3);

    // Written directly, the transform is corrected before anyone reads it.
    GalleryMatrix drifted = galleryIdentity();
    // At scale 1 the content is narrower than the view, so its only place across is the middle,
    // which is x = 0.
    drifted[12] = 400;
    zoom.setMatrix(drifted);
    EXPECT_NEAR(zoom.matrix()[12], 0, 1e-9);
}

TEST(GalleryZoomState, an_unsized_view_keeps_the_transform_until_it_is_laid_out)
{
    GalleryZoomState zoom;
    GalleryMatrix moved = galleryIdentity();
    moved[0] = moved[5] = moved[10] = 2;
    moved[12] = 900;
    zoom.setMatrix(moved);
    EXPECT_EQ(zoom.matrix(), moved);

    // No content size is set yet, and the limits act as if the content filled the view: at scale
    // 2, x may run from -1000 to 0, which brings 900 back to 0.
    zoom.setViewSize(kView);
    EXPECT_EQ(zoom.matrix(), moved) << "the re-clamp waits for the layout";
    drainEvents();
    EXPECT_NEAR(zoom.matrix()[12], 0, 1e-9);

    // A new content size re-clamps too: 400 by 300 at scale 2 may not sit at 0.
    zoom.setContentSize(kContent);
    drainEvents();
    EXPECT_NEAR(zoom.matrix()[12], -333.333, 1e-3);
}

TEST(GalleryZoomState, a_double_tap_below_the_zoomed_threshold_zooms_in_rather_than_back)
{
    GalleryZoomState zoom;
    zoom.setViewSize(kView);
    drainEvents();
    zoom.pinchBy(1.005, QPointF(500, 250));
    ASSERT_FALSE(zoom.zoomed());
    // doubleTap takes no position, so doubleTapDown has to come first and supply the point to zoom
    // about.
    zoom.doubleTapDown(QPointF(200, 100));
    zoom.doubleTap();
    EXPECT_DOUBLE_EQ(zoom.scale(), 2.5);
    // x = 200 - 2.5 * 200 and y = 100 - 2.5 * 100. The tight tolerance shows that the tap zooms
    // from the identity: starting from the 1.005 pinch, x would be about -303.7.
    EXPECT_NEAR(zoom.matrix()[12], -300, 1e-9);
    EXPECT_NEAR(zoom.matrix()[13], -150, 1e-9);
    zoom.doubleTap();
    EXPECT_EQ(zoom.matrix(), galleryIdentity());
}

TEST(GalleryZoomState, a_resized_view_re_clamps_a_zoomed_picture_after_the_layout)
{
    // 400 by 300 content fitted in 1000 by 500 is 666.7 by 500; at 2.5x it is
    // wider and taller than the view, against its edges.
    GalleryZoomState zoom;
    zoom.setViewSize(kView);
    zoom.setContentSize(kContent);
    drainEvents();
    // A tap in the far corner asks for x = 1000 - 2.5 * 1000 = -1500, past the limit of -1083.333,
    // so the picture starts out against its right edge.
    zoom.doubleTapDown(QPointF(1000, 500));
    zoom.doubleTap();
    ASSERT_TRUE(zoom.zoomed());
    // This has to be a copy, because the re-clamp changes the zoom's own matrix later.
    const GalleryMatrix before = zoom.matrix();

    // Three times as wide: the scaled content (1,666.7 wide at this height)
    // is now narrower than the view and must sit in its middle across.
    zoom.setViewSize(QSizeF(3000, 500));
    EXPECT_EQ(zoom.matrix(), before) << "nothing moves before the new size is laid out";
    drainEvents();
    const QRectF fitted = galleryContentRect(QSizeF(3000, 500), kContent);
    const GalleryMatrix& m = zoom.matrix();
    const QRectF shown(QPointF(m[0] * fitted.left() + m[12], m[5] * fitted.top() + m[13]),
        QPointF(m[0] * fitted.right() + m[12], m[5] * fitted.bottom() + m[13]));
    // The fitted content is centred on 1500, so x must be 1500 - 2.5 * 1500 = -2250. Down the view
    // it is 1250 tall and still has to cover 0 to 500.
    EXPECT_NEAR(shown.center().x(), 1500, 1e-6);
    EXPECT_LE(shown.top(), 1e-6);
    EXPECT_GE(shown.bottom(), 500 - 1e-6);
    EXPECT_TRUE(zoom.zoomed());
}

class GalleryZoomItemTest : public MediaViewTest { };

TEST_F(GalleryZoomItemTest, double_tap_zooms_at_the_finger_and_back_and_the_wheel_zooms)
{
    load("import QtQuick\nimport Velkani.Media\n"
         "Window { width: 1000; height: 500\n"
         "  property var crossings: []\n"
         "  GalleryZoom { objectName: 'zoom'; anchors.fill: parent; contentSize: Qt.size(1000, 500)\n"
         "    onZoomChanged: (zoomed) => crossings.push(zoomed)\n"
         "    Rectangle { anchors.fill: parent; color: 'teal' } } }");
    auto* item = find("zoom");
    ASSERT_TRUE(item);
    auto* zoom = qvariant_cast<GalleryZoomState*>(item->property("zoomState"));
    ASSERT_TRUE(zoom);
    settle();

    const QPoint tap(400, 200);
    QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, tap);
    VELKANI_WAIT_TRUE(item->property("zoomed").toBool());
    EXPECT_DOUBLE_EQ(zoom->scale(), 2.5);
    EXPECT_NEAR(zoom->matrix()[12], -1.5 * tap.x(), 1e-3);
    EXPECT_NEAR(zoom->matrix()[13], -1.5 * tap.y(), 1e-3);

    QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, tap);
    VELKANI_WAIT_TRUE(!item->property("zoomed").toBool());
    EXPECT_EQ(zoom->matrix(), galleryIdentity());

    // An angle delta of 240 is two wheel notches of 120, and each multiplies the scale by 1.2,
    // which gives 1.44.
    QWheelEvent wheel(QPointF(500, 250), QPointF(500, 250), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(m_window.get(), &wheel);
    VELKANI_WAIT_TRUE(item->property("zoomed").toBool());
    EXPECT_NEAR(zoom->scale(), 1.44, 1e-4);

    // A QML var property holding an array reaches C++ as a QJSValue, so it is unwrapped before it
    // can be read as a list.
    const QVariantList crossings = m_window->property("crossings").value<QJSValue>().toVariant().toList();
    ASSERT_EQ(crossings.size(), 3);
    EXPECT_EQ(crossings, (QVariantList { true, false, true }));
}

TEST_F(GalleryZoomItemTest, a_drag_pans_only_while_zoomed)
{
    load("import QtQuick\nimport Velkani.Media\n"
         "Window { width: 1000; height: 500\n"
         "  GalleryZoom { objectName: 'zoom'; anchors.fill: parent\n"
         "    Rectangle { anchors.fill: parent; color: 'teal' } } }");
    auto* zoom = qvariant_cast<GalleryZoomState*>(find("zoom")->property("zoomState"));
    ASSERT_TRUE(zoom);
    settle();

    // The way is split into ten moves, so the item sees a gradual drag and not one jump from press
    // to release.
    const auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(m_window.get(), from + (to - from) * step / 10);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, to);
    };
    drag(QPoint(500, 250), QPoint(300, 150));
    EXPECT_EQ(zoom->matrix(), galleryIdentity()) << "no panning at scale 1";

    QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, QPoint(500, 250));
    VELKANI_WAIT_TRUE(zoom->zoomed());
    const double before = zoom->matrix()[12];
    // The double tap at the centre left x at -750, well inside its limits, so 60 pixels to the
    // right are free. Only half of them are required, as a drag may use up some distance before it
    // is recognised.
    drag(QPoint(500, 250), QPoint(560, 250));
    EXPECT_GT(zoom->matrix()[12], before + 30) << "zoomed, a drag pans";
}

} // namespace
} // namespace velkani::test
