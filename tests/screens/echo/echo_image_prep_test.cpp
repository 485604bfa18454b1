// The preparation of a picture before it goes to an Echo, over pictures made
// by ImageMagick and read back by exiftool: the longest side's bound by the
// rounding rule, an EXIF-rotated photo made upright with no EXIF left, the
// byte cap with the quality steps in order, and pictures whose header
// announces more pixels than the bound refused before decoding.

#include "app/screens/echo/echo_image_prep.h"
#include "app/screens/echo/echo_picture_limits.h"
#include "tests/support/prerequisite.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

namespace limits = echo_picture_limits;

class EchoImagePrepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString& tool : { u"convert"_s, u"exiftool"_s })
            if (QStandardPaths::findExecutable(tool).isEmpty())
                VELKANI_SKIP_OR_FAIL("ImageMagick and exiftool (packages imagemagick, libimage-exiftool-perl)");
    }

    // Runs `tool` with `args`; its standard output, or none when it failed.
    static std::optional<QByteArray> run(const QString& tool, const QStringList& args)
    {
        QProcess process;
        process.start(tool, args);
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return process.readAllStandardOutput();
    }
    // The file ImageMagick made of `args` into `name`.
    QByteArray made(const QString& name, QStringList args)
    {
        const QString path = m_dir.filePath(name);
        args.append(path);
        EXPECT_TRUE(run(u"convert"_s, args)) << "convert " << args.join(u' ').toStdString();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // exiftool's EXIF lines of `jpeg`.
    QString exifOf(const QByteArray& jpeg)
    {
        const QString path = m_dir.filePath(u"out.jpg"_s);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpeg);
        file.close();
        return QString::fromUtf8(run(u"exiftool"_s, { u"-s"_s, u"-EXIF:All"_s, path }).value_or("failed"));
    }
    static QImage decoded(const QByteArray& jpeg) { return QImage::fromData(jpeg, "JPEG"); }
    // The bound's rule, worked out here from the sides alone.
    static QSize expectedSize(int w, int h)
    {
        if (w <= 1600 && h <= 1600)
            return { w, h };
        const double f = 1600.0 / std::max(w, h);
        return { int(std::floor(w * f + 0.5)), int(std::floor(h * f + 0.5)) };
    }
    static QByteArray jpegAt(const QImage& image, int quality)
    {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(quality);
        writer.write(image);
        return out;
    }

    QTemporaryDir m_dir;
};

TEST_F(EchoImagePrepTest, pictures_over_the_bound_shrink_by_the_rounding_rule_and_others_keep_their_size)
{
    struct Case {
        int w, h;
        const char* format;
    };
    const Case cases[] = { { 4000, 3000, "jpg" }, { 1601, 10, "png" }, { 1600, 1600, "png" }, { 3001, 1999, "jpg" },
        { 10, 2401, "png" }, { 640, 480, "jpg" } };
    for (const Case& c : cases) {
        const QString name = u"%1x%2.%3"_s.arg(c.w).arg(c.h).arg(QString::fromLatin1(c.format));
        SCOPED_TRACE(name.toStdString());
        const QByteArray source = made(name, { u"-size"_s, u"%1x%2"_s.arg(c.w).arg(c.h), u"gradient:red-blue"_s });
        const std::optional<QByteArray> jpeg = echoImageToJpeg(source);
        ASSERT_TRUE(jpeg);
        EXPECT_TRUE(jpeg->startsWith("\xff\xd8"));
        EXPECT_EQ(decoded(*jpeg).size(), expectedSize(c.w, c.h));
        EXPECT_LE(jpeg->size(), limits::kMaxJpegBytes);
    }
    EXPECT_EQ(expectedSize(1601, 10), QSize(1600, 10));
}

TEST_F(EchoImagePrepTest, a_photo_taken_rotated_comes_out_upright_and_without_exif)
{
    // Stored 400 by 200, red left and blue right, with orientation 6 (turn
    // clockwise to show) and a camera model and GPS position in its EXIF.
    const QString path = m_dir.filePath(u"rotated.jpg"_s);
    ASSERT_TRUE(run(u"convert"_s,
        { u"-size"_s, u"200x200"_s, u"xc:red"_s, u"-size"_s, u"200x200"_s, u"xc:blue"_s, u"+append"_s, path }));
    ASSERT_TRUE(run(u"exiftool"_s,
        { u"-overwrite_original"_s, u"-n"_s, u"-Orientation=6"_s, u"-Model=TestCam 9"_s, u"-GPSLatitude=51.5"_s,
            u"-GPSLatitudeRef=N"_s, path }));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray source = file.readAll();
    ASSERT_TRUE(exifOf(source).contains(u"TestCam 9"_s)) << "the fixture carries no EXIF";

    const std::optional<QByteArray> jpeg = echoImageToJpeg(source);
    ASSERT_TRUE(jpeg);
    const QImage upright = decoded(*jpeg);
    ASSERT_EQ(upright.size(), QSize(200, 400));
    EXPECT_GT(qRed(upright.pixel(100, 20)), 200);
    EXPECT_LT(qBlue(upright.pixel(100, 20)), 60);
    EXPECT_GT(qBlue(upright.pixel(100, 380)), 200);
    EXPECT_LT(qRed(upright.pixel(100, 380)), 60);
    EXPECT_EQ(exifOf(*jpeg).trimmed(), QString());
    EXPECT_FALSE(jpeg->contains("Exif"));
    EXPECT_FALSE(jpeg->contains("TestCam"));
}

TEST_F(EchoImagePrepTest, the_quality_steps_are_tried_in_order_until_one_fits_the_cap)
{
    // Random colour noise at the bound, the largest JPEG a prepared picture
    // can give; only its pixels, as the PNG's text keys would go into a
    // JPEG as comments.
    const QByteArray noise
        = made(u"noise.png"_s, { u"-seed"_s, u"7"_s, u"-size"_s, u"1600x1600"_s, u"xc:"_s, u"+noise"_s, u"Random"_s });
    const QImage read = QImage::fromData(noise).convertToFormat(QImage::Format_RGB32);
    const QImage pixels
        = QImage(read.constBits(), read.width(), read.height(), read.bytesPerLine(), QImage::Format_RGB32).copy();
    ASSERT_EQ(pixels.size(), QSize(1600, 1600));
    std::map<int, QByteArray> at;
    for (const int quality : { 80, 70, 60, 50 })
        at[quality] = jpegAt(pixels, quality);
    ASSERT_GT(at[80].size(), at[70].size());
    ASSERT_GT(at[60].size(), at[50].size());

    // Even the largest picture fits the service's cap at the first step.
    const std::optional<QByteArray> prepared = echoImageToJpeg(noise);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(*prepared, at[80]);
    EXPECT_LE(prepared->size(), limits::kMaxJpegBytes);

    struct Case {
        const char* why;
        qsizetype cap;
        std::optional<int> quality;
    };
    const Case cases[] = {
        { "exactly the first step's size", at[80].size(), 80 },
        { "one byte less", at[80].size() - 1, 70 },
        { "between the third and the second", at[70].size() - 1, 60 },
        { "the last step exactly", at[50].size(), 50 },
        { "under every step", at[50].size() - 1, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::optional<QByteArray> jpeg = jpegWithin(pixels, c.cap);
        ASSERT_EQ(jpeg.has_value(), c.quality.has_value());
        if (jpeg) {
            EXPECT_EQ(*jpeg, at[*c.quality]);
        }
    }
}

// The CRC-32 of PNG chunks.
quint32 pngCrc(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG that is only a signature and a header announcing `w` by `h`.
QByteArray pngHeaderOnly(quint32 w, quint32 h)
{
    QByteArray chunk("IHDR");
    quint32 be[2] = { qToBigEndian(w), qToBigEndian(h) };
    chunk.append(reinterpret_cast<const char*>(be), 8);
    chunk.append("\x08\x02\x00\x00\x00", 5);
    const quint32 crc = qToBigEndian(pngCrc(chunk));
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    const quint32 length = qToBigEndian(quint32(13));
    out.append(reinterpret_cast<const char*>(&length), 4);
    out.append(chunk);
    out.append(reinterpret_cast<const char*>(&crc), 4);
    return out;
}

TEST_F(EchoImagePrepTest, pictures_announcing_more_pixels_than_the_bound_are_refused_undecoded)
{
    // A real, small file of 8000 by 6000 pixels: 48 megapixels, which the
    // reader could allocate, but more than the bound.
    const QByteArray wide = made(u"wide.png"_s, { u"-size"_s, u"8000x6000"_s, u"xc:white"_s });
    ASSERT_GT(8000LL * 6000, limits::kMaxPixels);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(echoImageToJpeg(wide), std::nullopt);
    EXPECT_EQ(echoImageToJpeg(pngHeaderOnly(100'000, 100'000)), std::nullopt);
    EXPECT_EQ(echoImageToJpeg(pngHeaderOnly(2'000'000'000, 1)), std::nullopt);
    // Refused from the header: far faster than decoding 48 megapixels.
    EXPECT_LT(timer.elapsed(), 1500);
    // Bytes that are no picture at all, and an empty buffer.
    EXPECT_EQ(echoImageToJpeg(QByteArray("not a picture")), std::nullopt);
    EXPECT_EQ(echoImageToJpeg(QByteArray()), std::nullopt);
    // Just within the bound it is prepared.
    const QByteArray within = made(u"within.png"_s, { u"-size"_s, u"8000x5000"_s, u"xc:white"_s });
    const std::optional<QByteArray> jpeg = echoImageToJpeg(within);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(decoded(*jpeg).size(), QSize(1600, 1000));
}

} // namespace
} // namespace velkani::test
