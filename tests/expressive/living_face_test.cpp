// Living faces: the expression moves on a face-shaped rig, the mesh against
// a separate transcription of its triangles, and renders probed for the
// undeformed photo and the mouth's inside.

#include "app/expressive/face_mesh.h"
#include "app/expressive/living_face.h"
#include "tests/expressive/face_drawing_fixtures.h"
#include "tests/support/python_oracle.h"

#include <QFile>
#include <QPainter>

#include <gtest/gtest.h>

namespace velkani {
namespace {

// An expression with a single one of its 11 values set, so a test sees that value's effect alone.
// The index must be below 11.
MmExprVector only(size_t index, double value)
{
    MmExprVector v(11, 0.0);
    v[index] = value;
    return v;
}

// Height of an eye's opening between two lid points. y grows downwards, so an open eye gives a
// positive number.
double gap(const std::vector<QPointF>& q, int upper, int lower)
{
    return q[size_t(lower)].y() - q[size_t(upper)].y();
}

TEST(LivingFace, vectors_that_move_nothing_leave_the_rig)
{
    const FaceRig rig = test::faceRig();
    // The tiny values lie just under one millionth and count as no expression. The other two rows
    // hold full values that would move the face, so only their wrong length can explain an
    // unchanged rig.
    const std::vector<std::pair<const char*, MmExprVector>> rows {
        { "all zero", MmExprVector(11, 0.0) },
        { "all tiny", MmExprVector(11, 0.0000009) },
        { "ten values", MmExprVector(10, 1.0) },
        { "twelve values", MmExprVector(12, 1.0) },
    };
    for (const auto& [name, vector] : rows) {
        SCOPED_TRACE(name);
        // Exact equality, not closeness: the points must come back untouched.
        EXPECT_EQ(applyExpression(rig, vector), rig.points());
    }
}

TEST(LivingFace, lids_close_by_their_own_value_and_half_by_both)
{
    const FaceRig rig = test::faceRig();
    const std::vector<QPointF>& p = rig.points();
    // In this rig the lids lie 8 above and 8 below the eye's middle, so the opening is 16.
    const double open = gap(p, 38, 40);

    // Value 6 closes the eye of points 36 to 41 completely. The other eye must stay exactly where
    // it was.
    const std::vector<QPointF> left = applyExpression(rig, only(6, 1));
    EXPECT_NEAR(left[38].y(), left[40].y(), 1e-9);
    EXPECT_NEAR(left[37].y(), left[41].y(), 1e-9);
    EXPECT_EQ(left[44], p[44]);
    EXPECT_EQ(left[46], p[46]);

    // Value 8 acts on both eyes and halves the opening, from 16 to 8.
    const std::vector<QPointF> both = applyExpression(rig, only(8, 1));
    EXPECT_NEAR(gap(both, 38, 40), open / 2, 1e-9);
    EXPECT_NEAR(gap(both, 44, 46), open / 2, 1e-9);
    // The upper lid takes 55 % of the closing.
    EXPECT_NEAR(both[38].y() - p[38].y(), 0.55 * open / 2, 1e-9);
}

// Corners in by 0.14 eye distances, the lips with them, then every mouth
// point 35 % of the way to the outer outline's centre.
TEST(LivingFace, pursing_pulls_the_mouth_to_its_centre)
{
    const FaceRig rig = test::faceRig();
    // The eye centres are at x 110 and 210, so this is 100 and the corners move 14 pixels.
    const double d = rig.eyeDistance();
    std::vector<QPointF> q = rig.points();
    // Negative, so the widening formulas below narrow the mouth: point 48 goes from x 120 to 134,
    // and point 54 from 200 to 186.
    const double w = -0.14;
    q[48].rx() -= w * d;
    q[54].rx() += w * d;
    // The shift grows with the distance from the lip's middle point, which stays put. Point 49
    // moves by 0.14 * 0.4 * 2/3 * 100, about 3.7 pixels. The lower lip's points run from right to
    // left, so its signs are reversed.
    for (int i = 49; i <= 53; ++i)
        q[size_t(i)].rx() += (i < 51 ? -1 : 1) * w * 0.4 * (std::abs(i - 51) / 3.0) * d;
    for (int i = 55; i <= 59; ++i)
        q[size_t(i)].rx() += (i <= 57 ? 1 : -1) * w * 0.4 * (std::abs(i - 57) / 3.0) * d;
    q[60].rx() -= 0.8 * w * d;
    q[64].rx() += 0.8 * w * d;
    // Taken after the corners and lips have moved and from the 12 outer points only, yet the inner
    // points are drawn towards it too. Point 48 then ends at 134 + 0.35 * (160 - 134) = 143.1.
    QPointF centre;
    for (int i = 48; i <= 59; ++i)
        centre += q[size_t(i)] / 12;

    const std::vector<QPointF> moved = applyExpression(rig, only(9, 1));
    for (int i = 48; i <= 67; ++i) {
        SCOPED_TRACE(i);
        const QPointF expected = q[size_t(i)] + (centre - q[size_t(i)]) * 0.35;
        EXPECT_NEAR(moved[size_t(i)].x(), expected.x(), 1e-9);
        EXPECT_NEAR(moved[size_t(i)].y(), expected.y(), 1e-9);
    }
    // The chin, point 8, shows that pursing does not reach the jaw.
    EXPECT_EQ(moved[8], rig.points()[8]);
}

TEST(LivingFace, coinciding_eyes_move_in_photo_pixels)
{
    std::vector<QPointF> landmarks = test::faceLandmarks();
    // Both eyes on one spot have distance 0, which the rig raises to 1. Moves measured in eye
    // distances then become plain pixels.
    for (int i = 36; i <= 47; ++i)
        landmarks[size_t(i)] = QPointF(160, 135);
    const FaceRig rig = test::rigFrom(landmarks);
    ASSERT_EQ(rig.eyeDistance(), 1.0);
    const std::vector<QPointF> raised = applyExpression(rig, only(3, 1));
    // Negative means upwards. The top of the nose rises half as far as the brow's inner end.
    EXPECT_NEAR(raised[27].y() - landmarks[27].y(), -0.07, 1e-12);
    EXPECT_NEAR(raised[21].y() - landmarks[21].y(), -0.14, 1e-12);
}

TEST(LivingFace, fit_is_a_scale_about_the_centre_onto_the_target)
{
    const QMatrix4x4 m = faceFit(QPointF(10, 20), QPointF(100, 50), 2);
    // QMatrix4x4 stores its numbers column by column, so the translation sits at indexes 12 and
    // 13. Here it is (80, 10), which takes (10, 20) to (2 * 10 + 80, 2 * 20 + 10) = (100, 50).
    const float expected[16] = { 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 100 - 2 * 10, 50 - 2 * 20, 0, 1 };
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(m.constData()[i], expected[i]) << i;
}

TEST(LivingFace, mesh_matches_its_table)
{
    QFile file(test::sourceDir() + QStringLiteral("/tests/expressive/data/face_mesh.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<uint16_t> table;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith('#'))
            continue;
        // simplified() reduces runs of spaces to one. A blank line still splits into one empty
        // entry, which the check skips so that it does not become index 0.
        for (const QByteArray& n : line.simplified().split(' '))
            if (!n.isEmpty())
                table.push_back(uint16_t(n.toUInt()));
    }
    // Compared as a sequence, so a changed order of triangles or of their corners fails as well.
    EXPECT_EQ(std::vector<uint16_t>(kFaceMesh.begin(), kFaceMesh.end()), table);
}

// Draws the face at its own size and place: the fit maps the centre onto itself at scale 1, so
// photo and output pixels correspond directly. No vector means the undeformed rig.
QImage rendered(const QImage& photo, const std::optional<MmExprVector>& vector)
{
    QImage out(320, 320, QImage::Format_ARGB32_Premultiplied);
    // A clear ground makes parts the mesh does not cover visible as missing alpha.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    paintLivingFace(p, photo.convertToFormat(QImage::Format_ARGB32_Premultiplied), test::faceRig(), vector,
        faceFit(QPointF(160, 160), QPointF(160, 160), 1));
    return out;
}

TEST(LivingFace, undeformed_mesh_reproduces_the_photo)
{
    const QImage photo = test::patternImage(320);
    const QImage out = rendered(photo, std::nullopt);
    double difference = 0;
    int count = 0;
    // Leaves out the outer two pixels, where antialiasing of the mesh's rim may blend with the
    // clear ground.
    for (int y = 2; y < 318; ++y)
        for (int x = 2; x < 318; ++x) {
            const QRgb a = out.pixel(x, y);
            const QRgb b = photo.pixel(x, y);
            // Alpha counts as a fourth channel, so a hole in the mesh adds to the difference even
            // where the photo is black.
            difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b))
                + std::abs(qAlpha(a) - 255);
            ++count;
        }
    EXPECT_LT(difference / (count * 4), 1.0);
}

// Over a white face the inside's alpha shows as how far red falls towards 40.
TEST(LivingFace, mouth_inside_alpha_follows_the_open_jaw)
{
    QImage white(320, 320, QImage::Format_RGB32);
    white.fill(Qt::white);
    for (const auto& [e2, alpha] : std::vector<std::pair<double, int>> { { 0.08, 0 }, { 0.5, 100 }, { 1.5, 200 } }) {
        SCOPED_TRACE(e2);
        // The same expression is applied here only to find the middle of the inner lips, which
        // moves with the jaw.
        const std::vector<QPointF> q = applyExpression(test::faceRig(), only(2, e2));
        QPointF inside;
        for (int i = 60; i <= 67; ++i)
            inside += q[size_t(i)] / 8;
        const QImage out = rendered(white, only(2, e2));
        const int red = qRed(out.pixel(inside.toPoint()));
        // Undoes the blend from white to 40. Alpha 100 gives red 255 - 215 * 100 / 255, about 171,
        // which converts back to 99.6. One step of red is worth about 1.2 of alpha, so the
        // tolerance covers rounding.
        EXPECT_NEAR((255 - red) * 255.0 / (255 - 40), alpha, 2.0);
    }
}

} // namespace
} // namespace velkani
