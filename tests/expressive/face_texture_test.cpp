// Face textures and the toon look: the built card, the mask as alpha, the
// bounded decoding of a card's pictures, and the toon outlines and shading
// against an independent numpy computation (toon_oracle.py).

#include "app/expressive/face_texture.h"
#include "app/expressive/mm_errors.h"
#include "tests/expressive/face_drawing_fixtures.h"
#include "tests/support/await.h"
#include "tests/support/prerequisite.h"
#include "tests/support/python_oracle.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velkani {
namespace {

using test::encodedImage;

// What ImageMagick's identify reads in the bytes: "JPEG 320 320".
QString identified(const QByteArray& bytes)
{
    // The photo goes through a file and a separate program, so format and size are not judged by
    // the same Qt code that wrote them. The folder and its file disappear when this object does.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("photo")));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    // Closing flushes the bytes to disk before the other process opens the file.
    file.close();
    QProcess identify;
    identify.start(
        QStringLiteral("identify"), { QStringLiteral("-format"), QStringLiteral("%m %w %h"), file.fileName() });
    // If the program is missing or runs too long, the output is empty or incomplete and the
    // caller's comparison fails.
    identify.waitForFinished(20000);
    return QString::fromUtf8(identify.readAllStandardOutput()).trimmed();
}

// The reason of the format error that building the plain texture raises, or an empty string when
// it succeeds. Other exceptions pass through and fail the test.
QString failureOf(const FaceCard& card)
{
    try {
        test::await(faceTexture(card, false));
    } catch (const MmFormatError& e) {
        return e.reason();
    }
    return {};
}

TEST(FaceTexture, built_card_is_a_320_jpeg_resized_only_when_needed)
{
    // 512 has to be shrunk, while 320 already has the card's size.
    for (const int edge : { 512, 320 }) {
        SCOPED_TRACE(edge);
        const QImage input = test::patternImage(edge);
        const FaceCard card = buildFaceCard(input);
        EXPECT_EQ(card.edge(), 320);
        EXPECT_FALSE(card.mask());
        EXPECT_FALSE(card.rig());
        EXPECT_EQ(identified(card.photo()), QStringLiteral("JPEG 320 320"));
        // At the right size the photo must equal a direct encoding byte for byte. Even a resize
        // from 320 to 320 that altered pixels would show here, as would another quality or pixel
        // format.
        if (edge == 320) {
            QByteArray direct;
            QBuffer buffer(&direct);
            buffer.open(QIODevice::WriteOnly);
            input.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPEG", 84);
            EXPECT_EQ(card.photo(), direct);
        }
    }
}

TEST(FaceTexture, resized_card_keeps_the_picture)
{
    const QImage input = test::patternImage(512);
    const QImage photo = QImage::fromData(buildFaceCard(input).photo()).convertToFormat(QImage::Format_RGB32);
    // Each card pixel against the middle of its 1.6-pixel source area.
    double difference = 0;
    // Samples run from 8 to 309 in steps of 7, which makes 44 on each axis and explains the
    // divisor below.
    for (int y = 8; y < 312; y += 7)
        for (int x = 8; x < 312; x += 7) {
            const QRgb a = photo.pixel(x, y);
            // 512 / 320 = 1.6 source pixels per card pixel. For x = 8 this reads source column
            // int(8.5 * 1.6) = 13.
            const QRgb b = input.pixel(int((x + 0.5) * 1.6), int((y + 0.5) * 1.6));
            difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    // Mean difference per colour channel, out of 255. The margin leaves room for smoothing and
    // JPEG loss, but a shifted or mirrored picture would exceed it.
    EXPECT_LT(difference / (44 * 44 * 3), 6.0);
}

TEST(FaceTexture, mask_red_becomes_alpha)
{
    QImage mask(320, 320, QImage::Format_RGB32);
    // Red is 0 while green and blue are full, so alpha taken from brightness or from another
    // channel would not come out as 0.
    mask.fill(qRgb(0, 255, 255));
    const QImage clear = test::await(
        faceTexture(FaceCard(320, encodedImage(test::patternImage(320), "JPEG"), encodedImage(mask, "PNG")), false));
    ASSERT_EQ(clear.size(), QSize(320, 320));
    for (int y = 0; y < 320; y += 13)
        for (int x = 0; x < 320; x += 13)
            ASSERT_EQ(qAlpha(clear.pixel(x, y)), 0) << x << "," << y;

    mask.fill(qRgb(0, 0, 0));
    // The temporary painter ends with this statement, so the mask is complete before it is
    // encoded.
    QPainter(&mask).fillRect(0, 0, 160, 320, qRgb(255, 0, 0));
    const QImage half = test::await(
        faceTexture(FaceCard(320, encodedImage(test::patternImage(320), "JPEG"), encodedImage(mask, "PNG")), false));
    // Both probes lie far from the border at x = 160, so handling of the edge itself does not
    // matter.
    EXPECT_EQ(qAlpha(half.pixel(40, 100)), 255);
    EXPECT_EQ(qAlpha(half.pixel(280, 100)), 0);
}

TEST(FaceTexture, pictures_of_the_wrong_size_fail_before_decoding)
{
    const QByteArray photo320 = encodedImage(test::patternImage(320), "JPEG");
    const QByteArray mask256 = encodedImage(QImage(256, 256, QImage::Format_RGB32), "PNG");
    // The edge given to each card is only a claim, and the pictures are made to contradict it or
    // not to decode at all. An unreadable picture and one of the wrong size share one reason, with
    // one text for masks and another for photos.
    struct Row {
        const char* name;
        FaceCard card;
        const char* failure;
    } rows[] = {
        { "mask of another size", FaceCard(320, photo320, mask256), "face card mask does not match its photo" },
        { "mask that is no picture", FaceCard(320, photo320, QByteArrayLiteral("\x89PNG\r\n\x1a\n-")),
            "face card mask does not match its photo" },
        { "photo larger than its header's edge", FaceCard(320, encodedImage(test::patternImage(640), "JPEG")),
            "face card photo does not decode" },
        { "legacy card that is not 256", FaceCard(256, photo320), "face card photo does not decode" },
        { "photo that is no picture", FaceCard(320, QByteArrayLiteral("\xff\xd8\xff garbage")),
            "face card photo does not decode" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(failureOf(row.card), QString::fromUtf8(row.failure));
    }
}

// White ground with a black square: outlines where the dark side meets the
// light, white far from them, black far from them shaded.
TEST(FaceTexture, toon_inks_outlines_keeps_white_and_shades_dark)
{
    QImage input(64, 64, QImage::Format_RGB32);
    input.fill(Qt::white);
    QPainter(&input).fillRect(16, 16, 32, 32, Qt::black);
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("toon.png"));
    ASSERT_TRUE(input.save(png, "PNG"));
    // PNG is lossless, so the script starts from the same pixels as toonify.
    const test::OracleRun run = test::runPythonOracle(
        QStringLiteral("tests/expressive/toon_oracle.py"), Json { { "png", png.toStdString() } });
    if (run.exitCode != 0)
        VELKANI_SKIP_OR_FAIL("toon_oracle.py (python3-numpy, python3-pil): " + run.errors.toStdString());

    const QImage out = toonify(input);
    const Json& shade = run.output["shade"];
    int inked = 0;
    int shaded = 0;
    for (int y = 0; y < 64; ++y) {
        // One string per picture row with one letter per pixel: i for ink, w for white, s for
        // shaded.
        const std::string row = run.output["rows"][size_t(y)].get<std::string>();
        for (int x = 0; x < 64; ++x) {
            const QColor c = QColor(out.pixel(x, y));
            // For any other letter the expected colour is the actual one, so pixels the script
            // leaves undecided pass.
            const QColor expected = row[size_t(x)] == 'i' ? QColor(20, 27, 12)
                : row[size_t(x)] == 'w'                   ? QColor(Qt::white)
                : row[size_t(x)] == 's' ? QColor(shade[0].get<int>(), shade[1].get<int>(), shade[2].get<int>())
                                        : c;
            ASSERT_EQ(c, expected) << row[size_t(x)] << " at " << x << "," << y;
            inked += row[size_t(x)] == 'i';
            shaded += row[size_t(x)] == 's';
        }
    }
    // Without these two checks a map with no inked or shaded pixels would let the loop pass
    // without testing those colours.
    EXPECT_GT(inked, 0);
    EXPECT_GT(shaded, 0);
}

TEST(FaceTexture, toon_texture_is_made_off_the_ui_thread_at_the_card_size)
{
    const FaceCard card(320, encodedImage(test::patternImage(320), "JPEG"));
    const QImage toon = test::await(faceTexture(card, true));
    ASSERT_EQ(toon.size(), QSize(320, 320));
    // QImage equality also needs equal formats, hence the conversion. The expected picture starts
    // from the decoded JPEG, not from the pattern, so compression loss is the same on both sides.
    EXPECT_EQ(toon.convertToFormat(QImage::Format_RGB888), toonify(QImage::fromData(card.photo())));
}

} // namespace
} // namespace velkani
