// The full-screen zoom's geometry: the content rectangle and the clamp
// against a NumPy evaluation of the same rules, and the gestures' matrices.
#include "app/media/gallery_geometry.h"
#include "tests/support/prerequisite.h"
#include "tests/support/python_oracle.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velkani::test {
namespace {

// Checks the gallery zoom functions in two ways: a table of cases goes as JSON to a Python script
// whose answers are compared entry by entry, and hand-worked numbers pin the edges, thresholds and
// gestures. The helpers build a uniform scale plus translation, map a point through a matrix and
// turn an optional size into JSON. One case table feeds both the script and the C++ calls, so
// results are paired purely by index. The tests share no state and can run in any order.
GalleryMatrix scaleAndMove(double s, double tx, double ty)
{
    GalleryMatrix m = galleryIdentity();
    // All three diagonal entries get the scale, so the largest axis, which the code under test
    // reads as the scale, is s for any s.
    m[0] = m[5] = m[10] = s;
    m[12] = tx;
    m[13] = ty;
    return m;
}

// The view point the matrix takes `p` to.
QPointF mapped(const GalleryMatrix& m, QPointF p)
{
    // The matrix is column-major, with the translation in entries 12 and 13. Depth and the
    // perspective row are ignored, which holds for the scale and translation matrices used here.
    return { m[0] * p.x() + m[4] * p.y() + m[12], m[1] * p.x() + m[5] * p.y() + m[13] };
}

Json sizeJson(std::optional<QSizeF> size)
{
    // An absent size becomes null, so the script can tell it from a size with a zero side, which
    // is also among the cases.
    return size ? Json::array({ size->width(), size->height() }) : Json(nullptr);
}

TEST(GalleryGeometry, rectangle_and_clamp_equal_the_numpy_evaluation)
{
    struct Case {
        QSizeF view;
        std::optional<QSizeF> content;
        GalleryMatrix matrix;
    };
    GalleryMatrix stretched = scaleAndMove(1, 30, -40);
    stretched[0] = 3; // a wider x axis: the largest axis counts
    stretched[5] = 1.5;
    GalleryMatrix withDepth = scaleAndMove(2.5, -900, 7);
    withDepth[14] = 4;
    const std::vector<Case> cases = {
        { { 1000, 500 }, QSizeF(400, 300), galleryIdentity() },
        { { 1000, 500 }, QSizeF(400, 300), scaleAndMove(1, 120, -80) },
        { { 1000, 500 }, QSizeF(400, 300), scaleAndMove(2, 0, 0) },
        { { 1000, 500 }, QSizeF(400, 300), scaleAndMove(2, -1000, -700) },
        { { 1000, 500 }, QSizeF(400, 300), scaleAndMove(2, -500, -250) },
        { { 1000, 500 }, std::nullopt, scaleAndMove(1.5, 40, -900) },
        { { 1000, 500 }, QSizeF(0, 300), scaleAndMove(1.5, -200, 10) },
        { { 390, 844 }, QSizeF(4032, 3024), withDepth },
        { { 390, 844 }, QSizeF(1080, 1920), scaleAndMove(6, -2000, -3000) },
        { { 800, 600 }, QSizeF(800, 600), stretched },
        { { 800, 600 }, QSizeF(100, 2000), scaleAndMove(1.005, 0.004, 0.003) },
        { { 0, 600 }, QSizeF(100, 100), scaleAndMove(3, 500, 500) },
        { { 800, -1 }, std::nullopt, scaleAndMove(3, 500, 500) },
    };
    Json input = Json::array();
    for (const Case& c : cases)
        input.push_back({ { "view", sizeJson(c.view) }, { "content", sizeJson(c.content) }, { "matrix", c.matrix } });
    const OracleRun run = runPythonOracle(QStringLiteral("tests/media/oracle/gallery_oracle.py"), input);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // This has to come before the array check: a script that lacks a prerequisite exits with 0 but
    // answers with an object, which would otherwise count as a failure.
    if (run.output.is_object() && run.output.contains("missing"))
        VELKANI_SKIP_OR_FAIL(run.output["missing"].get<std::string>());
    // The equal size is what makes indexing the output by case number valid below.
    ASSERT_TRUE(run.output.is_array() && run.output.size() == cases.size()) << run.output.dump();

    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(input[i].dump());
        const Json& expected = run.output[i];
        const QRectF rect = galleryContentRect(cases[i].view, cases[i].content);
        EXPECT_NEAR(rect.left(), expected["rect"][0].get<double>(), 1e-9);
        EXPECT_NEAR(rect.top(), expected["rect"][1].get<double>(), 1e-9);
        // QRectF's right is left plus width, so the script's rectangle is left, top, right, bottom
        // rather than a position and a size.
        EXPECT_NEAR(rect.right(), expected["rect"][2].get<double>(), 1e-9);
        EXPECT_NEAR(rect.bottom(), expected["rect"][3].get<double>(), 1e-9);
        const std::optional<GalleryMatrix> clamped
            = clampGalleryMatrix(cases[i].matrix, cases[i].view, cases[i].content);
        // No value from the clamp must match null from the script. It is an ASSERT because the
        // loop below would otherwise index into null.
        ASSERT_EQ(clamped.has_value(), !expected["clamped"].is_null());
        for (size_t k = 0; clamped && k < 16; ++k)
            EXPECT_NEAR((*clamped)[k], expected["clamped"][k].get<double>(), 1e-9) << "entry " << k;
    }
}

TEST(GalleryGeometry, scaled_content_keeps_to_the_view_edges_or_the_centre)
{
    const QSizeF view(1000, 500);
    // The fit is limited by height: 500 / 300 = 1.667, so the width is 400 * 1.667 = 666.67,
    // leaving 166.67 on each side.
    const QRectF rect = galleryContentRect(view, QSizeF(400, 300));
    EXPECT_NEAR(rect.left(), 166.667, 1e-3);
    EXPECT_NEAR(rect.right(), 833.333, 1e-3);
    EXPECT_EQ(rect.top(), 0);
    EXPECT_EQ(rect.bottom(), 500);

    // Translation x after the clamp, for a requested one: at scale 2 the
    // 400 by 300 content may move within [-666.67, -333.33]; without a
    // content size at scale 1.5 within [-500, 0]; at scale 1 it is centred.
    const struct {
        std::optional<QSizeF> content;
        double scale;
        double tx;
        double expected;
    } cases[] = {
        { QSizeF(400, 300), 2, 0, -333.333 },
        { QSizeF(400, 300), 2, -2000, -666.667 },
        { QSizeF(400, 300), 2, -500, -500 },
        { std::nullopt, 1.5, 300, 0 },
        { std::nullopt, 1.5, -800, -500 },
        { QSizeF(400, 300), 1, 250, 0 },
        { std::nullopt, 1, -250, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " tx " << c.tx);
        // The y translation centres the scaled view, -250 at scale 2, so it needs no correction
        // and only x is under test.
        const GalleryMatrix m = scaleAndMove(c.scale, c.tx, -view.height() * (c.scale - 1) / 2);
        // The clamp returns nothing when the matrix is already within bounds, as with -500 at
        // scale 2, so the requested matrix stands in for the result.
        const GalleryMatrix out = clampGalleryMatrix(m, view, c.content).value_or(m);
        EXPECT_NEAR(out[12], c.expected, 1e-3);
    }
}

TEST(GalleryGeometry, corrections_under_a_hundredth_and_unsized_views_write_nothing)
{
    EXPECT_FALSE(clampGalleryMatrix(scaleAndMove(2, 5000, 5000), QSizeF(0, 0), std::nullopt));
    // At scale 1 the target translation is 0, so the correction equals the offset itself: 0.009 is
    // dropped, while 0.011 on one axis alone is enough to give a result.
    EXPECT_FALSE(clampGalleryMatrix(scaleAndMove(1, 0.009, -0.009), QSizeF(100, 100), std::nullopt));
    EXPECT_TRUE(clampGalleryMatrix(scaleAndMove(1, 0.011, 0), QSizeF(100, 100), std::nullopt));
}

TEST(GalleryGeometry, gestures_keep_the_focal_point_and_the_scale_bounds)
{
    const QPointF tap(300, 120);
    const GalleryMatrix zoomedIn = galleryDoubleTap(galleryIdentity(), tap, 2.5);
    EXPECT_DOUBLE_EQ(galleryMaxScale(zoomedIn), 2.5);
    EXPECT_NEAR(mapped(zoomedIn, tap).x(), tap.x(), 1e-9);
    EXPECT_NEAR(mapped(zoomedIn, tap).y(), tap.y(), 1e-9);
    // Keeping the tap in place needs tx = 300 - 2.5 * 300 = -450, which is -1.5 * 300.
    EXPECT_NEAR(zoomedIn[12], -1.5 * tap.x(), 1e-9);
    // A second tap on a zoomed matrix must give the exact identity, not one rebuilt by dividing
    // the scale out, hence the comparison without tolerance.
    EXPECT_EQ(galleryDoubleTap(zoomedIn, tap, 2.5), galleryIdentity());

    const QPointF focal(40, 70);
    // The pinch stops at 6 and at 1 whatever the factor, the focal point staying put.
    for (const double factor : { 50.0, 0.01, 1.7 }) {
        SCOPED_TRACE(factor);
        const GalleryMatrix m = galleryZoomAbout(scaleAndMove(2, -30, -10), factor, focal, 1, 6);
        EXPECT_NEAR(galleryMaxScale(m), std::clamp(2 * factor, 1.0, 6.0), 1e-9);
        const QPointF before = focal;
        // Inverts the starting matrix to find the content under the focal point: (40 + 30) / 2 =
        // 35 and (70 + 10) / 2 = 40. That same content point must still map to the focal point
        // after the pinch, also when the scale was cut from 100 to 6.
        const QPointF content((before.x() + 30) / 2, (before.y() + 10) / 2);
        EXPECT_NEAR(mapped(m, content).x(), focal.x(), 1e-9);
        EXPECT_NEAR(mapped(m, content).y(), focal.y(), 1e-9);
    }
    // The threshold is exclusive: a scale of exactly 1.01 does not yet count as zoomed.
    EXPECT_TRUE(galleryZoomed(scaleAndMove(1.0101, 0, 0)));
    EXPECT_FALSE(galleryZoomed(scaleAndMove(1.01, 0, 0)));
}

} // namespace
} // namespace velkani::test
