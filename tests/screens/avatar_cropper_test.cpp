// The avatar cropper: where the framed square lies in the picture after pans
// and zooms, the circle guide's shape and veil, and the page itself over an
// offscreen window, driven by its controls.
#include "app/screens/media/avatar_cropper.h"
#include "app/screens/media/circle_guide.h"
#include "app/screens/media/crop_frame.h"
#include "tests/screens/screen_fixture.h"
#include "tests/screens/screen_shots.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <functional>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// Tests the cropper in three layers: the arithmetic of the framed square, the guide's shape and
// painted pixels, and the page worked by mouse. Each page test loads this plain window and starts
// the cropper over its "page" item. Where a page opens, the test waits for the use button, acts,
// and only then awaits the result, because the result comes from those taps. The result is the PNG
// bytes of the square, or nullopt when nothing was chosen. The banded picture lets a pixel's
// colour tell which part was cut out.
constexpr char kPlain[] = R"(
    import QtQuick
    Window {
        width: 420; height: 720
        Item { objectName: "page"; anchors.fill: parent }
    })";

// Compares the four parts one by one, so a failure names the part that is off. The slack absorbs
// floating-point error from dividing by the scale.
void expectNear(const QRectF& actual, const QRectF& expected)
{
    constexpr double kSlack = 1e-6;
    EXPECT_NEAR(actual.x(), expected.x(), kSlack);
    EXPECT_NEAR(actual.y(), expected.y(), kSlack);
    EXPECT_NEAR(actual.width(), expected.width(), kSlack);
    EXPECT_NEAR(actual.height(), expected.height(), kSlack);
}

// A 600 by 400 picture in three upright bands: red, green and blue, each
// 200 px wide.
QByteArray bands()
{
    QImage image(600, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 200, 400, Qt::red);
    painter.fillRect(200, 0, 200, 400, Qt::green);
    painter.fillRect(400, 0, 200, 400, Qt::blue);
    // The painter has to let go of the image before it is saved.
    painter.end();
    QByteArray bytes;
    // The buffer writes straight into `bytes`, which is declared first and so outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST(CropFrame, the_saved_square_follows_pans_and_zooms_and_never_leaves_the_picture)
{
    // A 600 by 400 picture under a 300 px square: 0.75 square pixels a
    // picture pixel at rest, drawn from x = -75.
    const QSizeF wide(600, 400);
    const QPointF centre(150, 150);
    // Covering takes the larger of 300 / 600 and 300 / 400, so the picture fills the square on
    // both axes: 450 by 300 drawn, with 150 px to spare across.
    const auto rest = [&] { return CropFrame::covering(wide, 300); };
    struct Case {
        const char* name;
        std::function<CropFrame()> frame;
        // In picture pixels, while pans and zoom points are given in square pixels.
        QRectF source;
    };
    // At rest the part shown is 300 / 0.75 = 400 px wide, starting at 75 / 0.75 = 100. At the
    // limit of 8 the scale is 6, so 300 / 6 = 50 px remain around the middle (300, 200), which
    // starts them at 275 and 175.
    const Case cases[] = {
        { "a wide picture at rest gives its centred square", rest, { 100, 0, 400, 400 } },
        { "a tall picture at rest gives its centred square", [] { return CropFrame::covering(QSizeF(400, 800), 300); },
            { 0, 200, 400, 400 } },
        { "a pan moves the square the other way",
            [&] {
                // 30 square pixels are 30 / 0.75 = 40 picture pixels, so the left edge goes from
                // 100 to 60.
                return rest().panned({ 30, 0 });
            },
            { 60, 0, 400, 400 } },
        { "a pan past the edge stops at the edge",
            [&] {
                // The drawn picture's left edge stops at 0, so no empty strip enters the square.
                return rest().panned({ 1000, 0 });
            },
            { 0, 0, 400, 400 } },
        { "a pan the other way stops at the other edge",
            [&] {
                // Drawn 450 px wide, the picture can go no further left than 300 - 450 = -150, and
                // 150 / 0.75 = 200.
                return rest().panned({ -1000, 0 });
            },
            { 200, 0, 400, 400 } },
        { "the short side cannot pan at rest",
            [&] {
                // The height of 400 px is drawn at exactly 300 px, which leaves no room to move.
                return rest().panned({ 0, 50 });
            },
            { 100, 0, 400, 400 } },
        { "zoom 2 about the middle halves the square about the same point", [&] { return rest().zoomed(2, centre); },
            { 200, 100, 200, 200 } },
        { "zoom about a corner keeps that corner",
            [&] {
                // The corner shows picture point (100, 0) before and after; only the size halves,
                // from 400 to 200.
                return rest().zoomed(2, { 0, 0 });
            },
            { 100, 0, 200, 200 } },
        { "zoom stops at 8", [&] { return rest().zoomed(100, centre); }, { 275, 175, 50, 50 } },
        { "zoom never goes below 1", [&] { return rest().zoomed(0.5, centre); }, { 100, 0, 400, 400 } },
        { "zooming back out clamps into the picture",
            [&] {
                // The first zoom keeps picture point (500, 400) at the far corner and shows 200 px
                // from (300, 200). Zooming out about the near corner would show 400 px from there,
                // up to (700, 600), so both starts are pulled back to 200 and 0.
                return rest().zoomed(2, { 300, 300 }).zoomed(0.5, { 0, 0 });
            },
            { 200, 0, 400, 400 } },
        { "a zoomed picture pans on both axes",
            [&] {
                // At zoom 2 the scale is 1.5, so the pan moves the part by 60 / 1.5 = 40 and 30 /
                // 1.5 = 20, from (200, 100) to (240, 120).
                return rest().zoomed(2, centre).panned({ -60, -30 });
            },
            { 240, 120, 200, 200 } },
        { "a resized square shows the same part",
            [&] {
                // The pan and the scale have to grow with the square: at 600 px the same 400
                // picture pixels are drawn at 1.5.
                return rest().panned({ 30, 0 }).resized(600);
            },
            { 60, 0, 400, 400 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(c.frame().source(), c.source);
    }
    // With no picture or no square there is no scale to divide by, and the part must come out
    // empty.
    EXPECT_TRUE(CropFrame::covering(QSizeF(), 300).source().isEmpty());
    EXPECT_TRUE(CropFrame::covering(wide, 0).source().isEmpty());
}

TEST(CircleGuide, the_clear_shape_is_centred_on_the_shorter_side)
{
    struct Case {
        const char* name;
        QSizeF area;
        bool faceGuide;
        QRectF shape;
    };
    // The shorter side sets the size and the middle of the area the place. With the face guide in
    // 600 by 400 the middle is (300, 200), so the shape starts at 300 - 196 = 104 and 200 - 156 =
    // 44.
    const Case cases[] = {
        { "a square area gets a circle across it", { 300, 300 }, false, { 0, 0, 300, 300 } },
        { "a tall area gets a circle across its width", { 400, 600 }, false, { 0, 100, 400, 400 } },
        // 0.98 and 0.78 of 400, centred at (200, 300).
        { "a tall area with the face guide", { 400, 600 }, true, { 4, 144, 392, 312 } },
        { "a wide area with the face guide", { 600, 400 }, true, { 104, 44, 392, 312 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(CircleGuide::guideRect(c.area, c.faceGuide), c.shape);
    }
}

TEST(CircleGuide, only_the_outside_of_the_shape_is_veiled_and_the_shape_is_outlined)
{
    QImage canvas(400, 600, QImage::Format_ARGB32);
    // A transparent start means that any alpha found later was painted by the guide.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    // With the face guide on, the oval spans x from 4 to 396 and y from 144 to 456; the sample
    // points below are chosen around those edges.
    CircleGuide::paintGuide(painter, canvas.size(), Qt::red, true);
    painter.end();

    const int veil = qRound(255 * CircleGuide::kVeilOpacity);
    // Two points near opposite corners, and two 14 px beyond the top and the bottom of the oval.
    for (const QPoint outside : { QPoint(10, 10), QPoint(200, 130), QPoint(200, 470), QPoint(390, 590) }) {
        const QRgb pixel = canvas.pixel(outside);
        EXPECT_NEAR(qAlpha(pixel), veil, 2) << outside.x() << "," << outside.y();
        // The outline is painted in red, so a zero here shows that it does not spread this far
        // out.
        EXPECT_EQ(qRed(pixel), 0) << outside.x() << "," << outside.y();
    }
    // The middle, then points 16 px in from the left edge and from the top, clear of the outline.
    for (const QPoint inside : { QPoint(200, 300), QPoint(20, 300), QPoint(200, 160) })
        EXPECT_EQ(qAlpha(canvas.pixel(inside)), 0) << inside.x() << "," << inside.y() << " is veiled";
    // The top of the oval carries the outline colour.
    EXPECT_GT(qRed(canvas.pixel(200, 144)), 100);
}

class AvatarCropPageTest : public test::ScreenTest {
protected:
    // Null when no visible item has the name. Tests wait for non-null to see the page open and for
    // null to see it close.
    QQuickItem* shown(const char* name) { return visibleNamed(QString::fromUtf8(name)); }
    QString shownText(const char* name)
    {
        QQuickItem* item = shown(name);
        // The placeholder makes a missing item fail a comparison with readable text, not crash on
        // a null pointer.
        return item ? item->property("text").toString() : u"<not shown>"_s;
    }
    // Drags the picture by `by` window pixels, in steps as a mouse moves.
    void drag(QPoint by)
    {
        QQuickItem* surface = shown("avatar-crop-surface");
        // This returns from the helper only; the calling test goes on.
        ASSERT_NE(surface, nullptr);
        const QPoint from = surface->mapToScene(QPointF(surface->width() / 2, surface->height() / 2)).toPoint();
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from);
        // Multiplying before dividing keeps rounding from adding up: for 150 px the first move
        // goes 19 px and the eighth exactly 150, where the button is released.
        for (int step = 1; step <= 8; ++step)
            QTest::mouseMove(m_window.get(), from + by * step / 8);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, from + by);
    }
};

TEST_F(AvatarCropPageTest, cancel_closes_with_nothing_and_the_defaults_show)
{
    load(kPlain);
    auto cropping = showAvatarCropper(find("page"), bands());
    VELKANI_WAIT_TRUE(shown("avatar-crop-use") != nullptr);
    EXPECT_EQ(shownText("avatar-crop-title"), u"Move and scale");
    EXPECT_EQ(shown("crop-badge"), nullptr);
    EXPECT_TRUE(shownText("avatar-crop-hint").startsWith(u"Pinch to zoom, drag to position."));
    QQuickItem* guide = shown("avatar-crop-guide");
    ASSERT_NE(guide, nullptr);
    EXPECT_FALSE(guide->property("faceGuide").toBool());
    // A window 420 px wide: the square is 48 px narrower, at most 340 px.
    EXPECT_EQ(guide->width(), 340);

    tapShown("avatar-crop-cancel");
    EXPECT_EQ(test::await(std::move(cropping)), std::nullopt);
    // The result can arrive before the page has gone, so its closing is waited for separately.
    VELKANI_WAIT_TRUE(shown("avatar-crop") == nullptr);
}

TEST_F(AvatarCropPageTest, use_photo_saves_the_square_as_framed_after_a_pan)
{
    load(kPlain);
    auto cropping = showAvatarCropper(find("page"), bands(),
        { .badge = u"YOUR FACE"_s,
            .faceGuide = true,
            .hint = u"Fill the oval with your face — pinch to zoom, drag to place."_s,
            .title = u"Frame your face"_s });
    VELKANI_WAIT_TRUE(shown("avatar-crop-use") != nullptr);
    EXPECT_EQ(shownText("avatar-crop-title"), u"Frame your face");
    ASSERT_NE(shown("crop-badge"), nullptr);
    EXPECT_TRUE(shown("avatar-crop-guide")->property("faceGuide").toBool());
    EXPECT_EQ(shownText("avatar-crop-hint"), u"Fill the oval with your face — pinch to zoom, drag to place.");

    // Dragged right past the edge: the square holds the red and green bands.
    settle();
    // The square is 340 px, so the picture is drawn at 0.85, 510 px wide from x = -85. A drag of
    // 150 px runs past the 85 px available and stops at the edge, which leaves picture pixels 0 to
    // 400 framed.
    drag(QPoint(150, 0));
    tapShown("avatar-crop-use");
    const std::optional<QByteArray> cropped = test::await(std::move(cropping));
    ASSERT_TRUE(cropped);
    EXPECT_TRUE(cropped->startsWith("\x89PNG\r\n\x1a\n"));
    const QImage square = QImage::fromData(*cropped, "PNG");
    // Asserted before the pixel reads, which need coordinates inside the image.
    ASSERT_EQ(square.size(), QSize(512, 512));
    // 400 picture pixels become 512, a factor of 1.28, so red meets green at 256. Sample 40 is
    // picture pixel 31, sample 300 is 234, and sample 505 is 394, just short of the blue band at
    // 400.
    EXPECT_EQ(QColor(square.pixel(40, 256)), QColor(Qt::red));
    EXPECT_EQ(QColor(square.pixel(300, 256)), QColor(Qt::green));
    EXPECT_EQ(QColor(square.pixel(505, 256)), QColor(Qt::green)) << "the blue band stays outside the square";
}

TEST_F(AvatarCropPageTest, the_square_follows_the_window_width_within_its_bounds_and_always_saves_512_px)
{
    load(kPlain);
    // 1000 - 48 = 952 is cut to 340, 220 - 48 = 172 is raised to 200, and 300 - 48 = 252 lies
    // between the bounds and is used as it is.
    const struct {
        int window;
        qreal square;
    } cases[] = { { 1000, 340 }, { 220, 200 }, { 300, 252 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        m_window->resize(c.window, 720);
        auto cropping = showAvatarCropper(find("page"), bands());
        VELKANI_WAIT_TRUE(shown("avatar-crop-use") != nullptr);
        settle();
        EXPECT_EQ(shown("avatar-crop-square")->width(), c.square);
        EXPECT_EQ(shown("avatar-crop-square")->height(), c.square);
        // Pressed twice before the page closes: one result, the square.
        QQuickItem* use = shown("avatar-crop-use");
        // Worked out once, before either click: after the first one the button may already be
        // going away.
        const QPoint at = use->mapToScene(QPointF(use->width() / 2, use->height() / 2)).toPoint();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, at);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, at);
        const std::optional<QByteArray> cropped = test::await(std::move(cropping));
        ASSERT_TRUE(cropped);
        EXPECT_EQ(QImage::fromData(*cropped, "PNG").size(), QSize(512, 512));
        // The old page must be gone before the next round, or the lookups by name could find its
        // items.
        VELKANI_WAIT_TRUE(shown("avatar-crop") == nullptr);
    }
}

TEST_F(AvatarCropPageTest, a_picture_that_cannot_be_cut_keeps_the_page_and_its_error_through_another_try)
{
    load(kPlain);
    // A PNG header the decoder recognises over a body cut short.
    const QByteArray cut = bands().left(60);
    auto cropping = showAvatarCropper(find("page"), cut);
    VELKANI_WAIT_TRUE(shown("avatar-crop-use") != nullptr);
    const QString error = u"Could not use that photo — try another one."_s;
    // The second round begins with the error already on the page, which checks that a repeated
    // failure neither clears it nor leaves the button stuck.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        tapShown("avatar-crop-use");
        VELKANI_WAIT_EQ(shownText("avatar-crop-hint"), error);
        VELKANI_WAIT_TRUE(shown("avatar-crop-use")->isEnabled());
        EXPECT_FALSE(shown("avatar-crop-use")->property("busy").toBool());
        EXPECT_TRUE(shown("avatar-crop-cancel")->isEnabled());
    }
    test::saveScreenShots(m_window.get(), u"avatar-crop-error"_s);
    tapShown("avatar-crop-cancel");
    // The failed tries did not finish the task: it is still open for cancel to end with nothing.
    EXPECT_EQ(test::await(std::move(cropping)), std::nullopt);
}

TEST_F(AvatarCropPageTest, bytes_without_a_picture_open_no_page)
{
    load(kPlain);
    // Nobody taps here, so the await returns only because the task ends on its own.
    EXPECT_EQ(test::await(showAvatarCropper(find("page"), QByteArray("not a picture"))), std::nullopt);
    EXPECT_EQ(shown("avatar-crop"), nullptr);
}
