/*
 * Draws QR codes into images in memory and checks them in two ways: by looking at the pixels and
 * by having zbarimg read them back. Each picture comes from one helper that paints on white, and a
 * second helper measures where anything was drawn. The encoder's module count is checked directly
 * for the smallest code and for text that does not fit.
 */
#include "app/kit/accounts/velkani_qr.h"
#include "tests/support/prerequisite.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velkani;

namespace {

// The painter's origin is moved in by the margin, so the code fills a square of the given side
// with white all round: side 240 and margin 16 give an image of 272.
QImage paintedOnWhite(const QString& data, int side, int margin)
{
    QImage image(side + 2 * margin, side + 2 * margin, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(margin, margin);
    paintVelkaniQr(painter, side, data, QColor(0xFF0A0B11));
    return image;
}

// The smallest rectangle holding every non-white pixel.
QRect inkBounds(const QImage& image)
{
    // Starts as a null rectangle, which joining ignores, so an image without ink returns null.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

} // namespace

TEST(VelkaniQr, one_character_fills_the_box_with_the_smallest_code)
{
    // 21 modules in 210 pixels are 10 pixels each, so the 7 modules of a finder pattern cover the
    // 70 pixels checked below.
    EXPECT_EQ(encodeVelkaniQr(QStringLiteral("a")).n, 21);
    const QImage image = paintedOnWhite(QStringLiteral("a"), 210, 0);
    // The finder patterns touch the top, left, right and bottom edges.
    EXPECT_EQ(inkBounds(image), QRect(0, 0, 210, 210));
    // No seams: a finder's outer ring is solid across module borders.
    for (int x = 0; x < 70; ++x)
        ASSERT_EQ(image.pixel(x, 0), QColor(0xFF0A0B11).rgb()) << x;
}

TEST(VelkaniQr, a_text_too_long_for_version_40_paints_nothing)
{
    const QString huge(4000, QLatin1Char('x'));
    // A count of 0 means that there is no code.
    EXPECT_EQ(encodeVelkaniQr(huge).n, 0);
    EXPECT_TRUE(inkBounds(paintedOnWhite(huge, 240, 0)).isNull());
}

TEST(VelkaniQr, an_independent_reader_decodes_the_exact_text_on_a_white_margin)
{
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbarimg.isEmpty())
        VELKANI_SKIP_OR_FAIL("zbarimg (zbar-tools) is not installed");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString texts[] = {
        QStringLiteral("a"),
        QStringLiteral("velkani://add?u=night_owl_42&k=Zm9vYmFyYmF6cXV4"),
        // A linking payload long enough for a version well above 10.
        QStringLiteral("velkani://link?") + QString(300, QLatin1Char('Q')) + QStringLiteral("&end=1"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(40).toStdString());
        const QString path = dir.filePath(QStringLiteral("code.png"));
        ASSERT_TRUE(paintedOnWhite(text, 240, 16).save(path));
        QProcess reader;
        reader.start(zbarimg, { QStringLiteral("--raw"), QStringLiteral("-q"), path });
        ASSERT_TRUE(reader.waitForFinished(20000));
        EXPECT_EQ(reader.exitCode(), 0);
        // zbarimg ends its output with a line break, which is cut off before the exact comparison.
        EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()).chopped(1), text);
    }
}
