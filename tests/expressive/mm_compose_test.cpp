// Reaction faces and painting: the face and expression a frame takes, the
// toon tint, a squashed template's oval, and the 512-pixel render.

#include "app/expressive/face_set.h"
#include "app/expressive/living_face.h"
#include "app/expressive/mm_errors.h"
#include "app/expressive/mm_identity.h"
#include "app/expressive/mm_paint.h"
#include "tests/expressive/face_drawing_fixtures.h"
#include "tests/expressive/reaction_fixtures.h"
#include "tests/support/await.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace velkani {
namespace {

using test::await;

QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// An expression of 11 numbers, zero but for index 2, so one number is enough to tell which frame's
// vector was taken.
MmExprVector expr(double e2)
{
    MmExprVector v(11, 0.0);
    v[2] = e2;
    return v;
}

// A card whose mask is full red at every pixel. The mask is a PNG because it must survive exactly;
// the picture may be a lossy JPEG, as the test using it compares which face was picked and not its
// pixels.
FaceCard livingCard(QColor colour)
{
    QImage mask(320, 320, QImage::Format_RGB32);
    mask.fill(qRgb(255, 0, 0));
    return FaceCard(320, test::encodedImage(solid(QSize(320, 320), colour), "JPEG"), test::encodedImage(mask, "PNG"),
        test::faceRig());
}

TEST(MmIdentity, mood_face_takes_the_deviation_and_neutral_the_whole_expression)
{
    FaceSet set(QStringLiteral("photo"));
    set.put(MmFaceMood::neutral, livingCard(Qt::gray));
    set.put(MmFaceMood::happy, livingCard(Qt::yellow));
    // The set goes through its encoded bytes, so the reading of a card is tested along with the
    // pick.
    const MmIdentity identity = await(MmIdentity::fromCard(set.encode()));
    ASSERT_TRUE(identity.living());

    MmTemplate t = test::templateOf(QStringLiteral("t"), QSize(64, 64), 3, 10);
    t.expr = std::vector<MmExprVector> { expr(0.1), expr(0.2), expr(0.3) };
    // The deviations differ from the whole expressions at every frame, so a vector taken from the
    // wrong list cannot match the expected one.
    t.exprDelta = std::vector<MmExprVector> { expr(-0.1), expr(0.0), expr(0.1) };
    struct Row {
        const char* name;
        std::optional<MmFaceMood> mood;
        int frame;
        const MmFace* face;
        MmExprVector vector;
    } rows[] = {
        { "happy template, happy card", MmFaceMood::happy, 4, identity.face(MmFaceMood::happy), expr(0.0) },
        { "sad template, no sad card", MmFaceMood::sad, 2, &identity.neutral(), expr(0.3) },
        { "no mood", std::nullopt, 0, &identity.neutral(), expr(0.1) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        t.mood = row.mood;
        const MmIdentity::Pick pick = identity.pick(t, row.frame);
        EXPECT_EQ(pick.face, row.face);
        // Must stop the test here, because the next line reads through the optional.
        ASSERT_TRUE(pick.vector);
        EXPECT_EQ(*pick.vector, row.vector);
    }
    // Without expression data there is no vector to hand on, even when the card has a face for the
    // mood.
    t.expr.reset();
    t.exprDelta.reset();
    t.mood = MmFaceMood::happy;
    EXPECT_FALSE(identity.pick(t, 1).vector);
}

TEST(MmIdentity, bytes_that_are_no_face_card_fail)
{
    try {
        await(MmIdentity::fromCard(QByteArrayLiteral("VLKFS1\nnot a set")));
        // Reached only if the bytes are accepted. An exception of another type is not caught below
        // and fails the test as well.
        FAIL();
    } catch (const MmFormatError& e) {
        EXPECT_EQ(e.reason(), QStringLiteral("not a face card"));
    }
}

TEST(MmPaint, only_a_toon_identity_is_tinted_by_rim_or_bg)
{
    const MmIdentity toon(
        { { MmFaceMood::neutral, MmFace { solid(QSize(8, 8), Qt::white), test::faceRig() } } }, QStringLiteral("toon"));
    const MmIdentity photo(solid(QSize(8, 8), Qt::white));
    struct Row {
        const char* name;
        const MmIdentity* identity;
        std::optional<QString> rim;
        std::optional<QString> bg;
        std::optional<QColor> tint;
    } rows[] = {
        { "rim", &toon, QStringLiteral("#ff8000"), QStringLiteral("#0000ff"), QColor(255, 128, 0, 128) },
        { "bg without rim", &toon, std::nullopt, QStringLiteral("#0000ff"), QColor(0, 0, 255, 128) },
        { "neither", &toon, std::nullopt, std::nullopt, std::nullopt },
        { "unreadable rim", &toon, QStringLiteral("#zz"), QStringLiteral("#0000ff"), std::nullopt },
        { "photo", &photo, QStringLiteral("#ff8000"), std::nullopt, std::nullopt },
    };
    MmTemplate t = test::templateOf(QStringLiteral("t"), QSize(64, 64), 1, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        t.rim = row.rim;
        t.bg = row.bg;
        const std::optional<QColor> tint = _tintFor(*row.identity, t);
        // Stops on a mismatch, so row.tint is read below only when it holds a value.
        ASSERT_EQ(tint.has_value(), row.tint.has_value());
        if (tint) {
            EXPECT_EQ(tint->rgb(), row.tint->rgb());
            // rgb() leaves the alpha out, so it is checked on its own against one half. The 128 in
            // the rows would be 128 / 255 = 0.502, outside this tolerance.
            EXPECT_NEAR(tint->alphaF(), 0.5, 1e-4);
        }
    }
}

// Paints onto a transparent image of the view's size, which may differ from the template's. The
// track entry is the first one whatever the index, so a change of index alters the expression and
// not the oval's place.
QImage painted(QSize view, const QImage& frame, const MmTemplate& t, const MmIdentity* identity, int index = 0)
{
    QImage out(view, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    paintVuvaruZovu(p, QRectF(QPointF(0, 0), view), frame, t, t.track[0], identity, index);
    return out;
}

TEST(MmPaint, still_faces_are_never_tinted)
{
    MmTemplate t = test::templateOf(QStringLiteral("t"), QSize(64, 64), 1, 0);
    t.rim = QStringLiteral("#ff0000");
    const QImage face = solid(QSize(40, 40), QColor(30, 90, 200));
    // The style is toon and a rim is set, but the face has no rig. That makes it a still face,
    // which must come out exactly like the photo one.
    const MmIdentity toonStill({ { MmFaceMood::neutral, MmFace { face, std::nullopt } } }, QStringLiteral("toon"));
    const MmIdentity photo(face);
    const QImage frame = solid(QSize(64, 64), Qt::white);
    EXPECT_EQ(painted(QSize(64, 64), frame, t, &toonStill), painted(QSize(64, 64), frame, t, &photo));
    EXPECT_EQ(QColor(painted(QSize(64, 64), frame, t, &photo).pixel(32, 32)), QColor(30, 90, 200));
}

TEST(MmPaint, toon_living_face_is_tinted_and_photo_one_is_not)
{
    MmTemplate t = test::templateOf(QStringLiteral("t"), QSize(320, 320), 1, 0);
    // An oval centred on 160, 160 with radii 120 and 150, so the pixel sampled below lies well
    // inside the face.
    t.track[0] = MmTrack { 160, 160, 120, 150, 0 };
    t.rim = QStringLiteral("#ff0000");
    const QImage grey = solid(QSize(320, 320), QColor(128, 128, 128));
    const MmIdentity toon({ { MmFaceMood::neutral, MmFace { grey, test::faceRig() } } }, QStringLiteral("toon"));
    const MmIdentity photo({ { MmFaceMood::neutral, MmFace { grey, test::faceRig() } } }, QStringLiteral("photo"));
    const QImage frame = solid(QSize(320, 320), Qt::white);
    const QColor tinted = painted(QSize(320, 320), frame, t, &toon).pixel(160, 160);
    const QColor plain = painted(QSize(320, 320), frame, t, &photo).pixel(160, 160);
    EXPECT_EQ(plain, QColor(128, 128, 128));
    // The red tint must lift red by more than ten steps and lower green. The direction is tested
    // and not an exact colour, while the photo face above has to keep its grey unchanged.
    EXPECT_GT(tinted.red(), plain.red() + 10);
    EXPECT_LT(tinted.green(), plain.green());
}

// 320 by 240 into 160: x halves, y by 160/240; the oval's radii 40 and 30
// become 20 and 20, grown 2 %.
TEST(MmPaint, squashed_template_scales_its_oval_per_axis)
{
    QImage frame(320, 240, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::white);
    // The painter is a temporary that ends with this statement, so the drawing is finished before
    // the frame is used. The blue quarter of 160 by 120 lands on 80 by 80 in the output, as 160 *
    // 160 / 320 = 80 and 120 * 160 / 240 = 80.
    QPainter(&frame).fillRect(0, 0, 160, 120, Qt::blue);
    MmTemplate t = test::templateOf(QStringLiteral("t"), QSize(320, 240), 1, 0);
    t.track[0] = MmTrack { 160, 120, 40, 30, 0 };
    const MmIdentity face(solid(QSize(50, 50), Qt::red));
    const QImage out = painted(QSize(160, 160), frame, t, &face);
    EXPECT_EQ(QColor(out.pixel(10, 10)), QColor(Qt::blue));
    EXPECT_EQ(QColor(out.pixel(50, 50)), QColor(Qt::blue));
    EXPECT_EQ(QColor(out.pixel(150, 150)), QColor(Qt::white));
    // The grown radius is 20 * 1.02 = 20.4, so 19 steps from the centre at 80, 80 are still face.
    for (const QPoint inside : { QPoint(80 + 19, 80), QPoint(80 - 19, 80), QPoint(80, 80 + 19), QPoint(80, 80 - 19) })
        EXPECT_EQ(QColor(out.pixel(inside)), QColor(Qt::red)) << inside.x() << "," << inside.y();
    // 22 steps along an axis are past 20.4, and so is the diagonal point: 16 and 16 give a
    // distance of about 22.6. That point would be red if a rectangle were filled in place of the
    // oval.
    for (const QPoint outside : { QPoint(80 + 22, 80), QPoint(80, 80 + 22), QPoint(80 + 16, 80 + 16) })
        EXPECT_NE(QColor(out.pixel(outside)), QColor(Qt::red)) << outside.x() << "," << outside.y();
}

TEST(MmPaint, png_render_is_512_square_with_frame_zeros_expression)
{
    MmTemplate t = test::templateOf(QStringLiteral("t"), QSize(320, 320), 2, 10);
    t.track.assign(2, MmTrack { 160, 160, 120, 150, 0 });
    // The two frames differ in expression and share one track entry, so a picture painted with the
    // wrong frame can be told apart.
    t.expr = std::vector<MmExprVector> { expr(1.5), expr(0.0) };
    const MmIdentity identity(
        { { MmFaceMood::neutral, MmFace { solid(QSize(320, 320), Qt::white), test::faceRig() } } },
        QStringLiteral("photo"));
    const QImage frame = solid(QSize(320, 320), Qt::gray);
    const QImage png = QImage::fromData(renderVuvaruZovuPng(frame, t, t.track[0], &identity), "PNG");
    ASSERT_EQ(png.size(), QSize(512, 512));
    const QImage frame0 = painted(QSize(512, 512), frame, t, &identity, 0);
    const QImage frame1 = painted(QSize(512, 512), frame, t, &identity, 1);
    // Image equality also depends on the pixel format, and a decoded PNG may come in another one,
    // hence the conversion.
    EXPECT_EQ(png.convertToFormat(QImage::Format_ARGB32_Premultiplied), frame0);
    // Guards the check above: if the expression had no visible effect, the render would match
    // frame 0 whichever frame it had used.
    EXPECT_NE(frame0, frame1);
}

} // namespace
} // namespace velkani
