// The preparation of Echo pictures: ten 12-megapixel photos (4000 x 3000
// JPEGs with fine detail) prepared as the composer prepares them, one after
// another, against decoding them alone.
//   echo_picture_bench [runs]   (default 3; medians of the ten photos' total)

#include "app/screens/echo/echo_image_prep.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The JPEGs are all made before any clock starts, so drawing and encoding them stay out of both
// figures. Each run then sends the same bytes through a plain decode and through the full
// preparation, and the medians over the runs are printed with their ratio.
constexpr int kPhotos = 10;

// A photo-like picture: gradients under many small shapes, so the JPEG is
// the size of a real camera's.
QByteArray photo(int seed)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 4000, 3000);
    // The remainder keeps the hue within 0 to 359: seed 9 gives 360 % 360 = 0 here and 540 % 360 =
    // 180 below.
    sky.setColorAt(0, QColor::fromHsv((seed * 40) % 360, 120, 230));
    sky.setColorAt(1, QColor::fromHsv((seed * 40 + 180) % 360, 160, 90));
    painter.fillRect(image.rect(), sky);
    // Seeding from the photo's number makes the same build draw the same shapes each time, so its
    // figures stay comparable.
    QRandomGenerator random(quint32(seed + 1));
    for (int i = 0; i < 20000; ++i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgb(random.generate() | 0xff000000u));
        painter.drawEllipse(
            QPointF(random.bounded(4000), random.bounded(3000)), random.bounded(2, 30), random.bounded(2, 30));
    }
    painter.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(92);
    writer.write(image);
    return jpeg;
}

// One clock spans the whole pass, and what `step` returns is dropped.
template <typename Step> double totalMs(const std::vector<QByteArray>& photos, Step step)
{
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray& bytes : photos)
        step(bytes);
    return double(timer.nsecsElapsed()) / 1e6;
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper middle
// value (index 2 of 4); `values` must not be empty.
double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the application object, which picks its platform when constructed.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
    QGuiApplication app(argc, argv);
    // Text that is no number parses as 0 and is raised to 1, so the medians have a value.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<QByteArray> photos;
    qint64 bytes = 0;
    for (int i = 0; i < kPhotos; ++i) {
        photos.push_back(photo(i));
        bytes += photos.back().size();
    }
    std::vector<double> decode;
    std::vector<double> prepare;
    qint64 out = 0;
    for (int run = 0; run < runs; ++run) {
        decode.push_back(totalMs(photos, [](const QByteArray& b) { return QImage::fromData(b).isNull(); }));
        // Reset each run, so the printed size is one pass's output and not the sum of all runs.
        out = 0;
        // A photo that yields no result adds 0 bytes, but its time still counts.
        prepare.push_back(totalMs(
            photos, [&out](const QByteArray& b) { out += velkani::echoImageToJpeg(b).value_or(QByteArray()).size(); }));
    }
    const double d = median(decode);
    const double p = median(prepare);
    std::printf("photos %d x 4000x3000, %.1f MB in, %.1f MB out\n", kPhotos, double(bytes) / 1e6, double(out) / 1e6);
    std::printf("decode alone   %8.1f ms  (%.1f ms a photo)\n", d, d / kPhotos);
    std::printf("prepare        %8.1f ms  (%.1f ms a photo)\n", p, p / kPhotos);
    std::printf("prepare/decode %8.2f\n", p / d);
    return 0;
}
