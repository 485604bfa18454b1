// A 180-pixel reaction frame painted with a living face, beside the same
// frame drawn alone, and the decoded bytes and resident memory of eight
// held 120-frame sets of 320 by 320 pixels (animated WebP made with
// img2webp).

#include "app/expressive/mm_assets.h"
#include "app/expressive/mm_identity.h"
#include "app/expressive/mm_paint.h"
#include "tests/expressive/face_drawing_fixtures.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace velkani {
namespace {

// The two frame benchmarks paint the same generated picture through paintVuvaruZovu(), one with a
// null identity and one with a real one, so the gap between their times is the cost of the face.
// The third encodes one animation, copies it under eight names, decodes all of them through
// MmAssets and reports memory as counters. Pictures and templates are generated by gradient() and
// benchTemplate(), so no asset files are needed.
constexpr int kEdge = 320;

// The fill covers every pixel, which it must, since a new QImage starts with undefined content.
// One image takes 320 * 320 * 4 = 409,600 bytes.
QImage gradient(QColor from, QColor to)
{
    QImage image(kEdge, kEdge, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient g(0, 0, kEdge, kEdge);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(image.rect(), g);
    return image;
}

MmTemplate benchTemplate(const QString& id, int n)
{
    MmTemplate t;
    t.id = id;
    t.file = id + QStringLiteral(".webp");
    t.n = n;
    t.fps = 24;
    t.w = kEdge;
    t.h = kEdge;
    t.kind = MmKind::loop;
    // One entry for each frame, all alike. The frame benchmarks read track[0], so n must be at
    // least 1.
    t.track.assign(size_t(n), MmTrack { 160, 150, 70, 90, 8 });
    MmExprVector smile(11, 0.0);
    smile[0] = 0.8;
    smile[2] = 0.4;
    t.expr = std::vector<MmExprVector>(size_t(n), smile);
    return t;
}

void BM_frameAlone(benchmark::State& state)
{
    // Pictures and template are made before the loop, so only creating the painter and painting
    // are timed.
    const QImage frame = gradient(Qt::darkBlue, Qt::cyan);
    const MmTemplate t = benchTemplate(QStringLiteral("bench"), 1);
    QImage out(180, 180, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&out);
        paintVuvaruZovu(p, QRectF(0, 0, 180, 180), frame, t, t.track[0], nullptr, 0);
    }
}
BENCHMARK(BM_frameAlone)->Unit(benchmark::kMicrosecond);

void BM_frameWithLivingFace(benchmark::State& state)
{
    const QImage frame = gradient(Qt::darkBlue, Qt::cyan);
    const MmTemplate t = benchTemplate(QStringLiteral("bench"), 1);
    // An identity with a single mood, neutral, also built outside the timed loop.
    const MmIdentity identity(
        { { MmFaceMood::neutral, MmFace { gradient(Qt::yellow, Qt::darkRed), test::faceRig() } } },
        QStringLiteral("photo"));
    QImage out(180, 180, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&out);
        paintVuvaruZovu(p, QRectF(0, 0, 180, 180), frame, t, t.track[0], &identity, 0);
    }
}
BENCHMARK(BM_frameWithLivingFace)->Unit(benchmark::kMicrosecond);

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm is the resident size in pages: 1200 pages of 4096 bytes give
    // 4,915,200. An unreadable file gives 0.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Eight held sets of 120 frames: the cache's decoded bytes and how much the
// process grew while decoding them.
void BM_eightHeldSetsOf120Frames(benchmark::State& state)
{
    QTemporaryDir dir;
    // The options come before the files they apply to. 42 ms a frame is close to the 24 frames a
    // second of the template.
    QStringList args { QStringLiteral("-lossy"), QStringLiteral("-d"), QStringLiteral("42") };
    for (int i = 0; i < 120; ++i) {
        const QString png = dir.filePath(QStringLiteral("f%1.png").arg(i));
        // The hue runs from 0 to 357, inside the range below 360 that QColor accepts, and makes
        // each frame different.
        gradient(QColor::fromHsv(i * 3, 200, 200), Qt::black).save(png, "PNG");
        args << png;
    }
    args << QStringLiteral("-o") << dir.filePath(QStringLiteral("base.webp"));
    // A missing program, a crash and a failed encoding all give a value other than 0.
    if (QProcess::execute(QStringLiteral("img2webp"), args) != 0) {
        state.SkipWithError("img2webp (package webp) failed");
        return;
    }
    std::vector<MmTemplate> templates;
    for (int i = 0; i < 8; ++i) {
        templates.push_back(benchTemplate(QStringLiteral("set%1").arg(i), 120));
        QFile::copy(dir.filePath(QStringLiteral("base.webp")), dir.filePath(templates.back().file));
    }
    MmPack pack;
    pack.id = QStringLiteral("bench");
    pack.templates = templates;
    pack.load = MmPack::folderLoader(dir.path());
    for (auto _ : state) {
        MmAssets assets;
        const qint64 before = residentBytes();
        // Nothing is released until the counters are read, so all eight sets are held at once. At
        // four bytes a pixel that is 8 * 120 * 409,600 bytes, or 375 MiB.
        for (const MmTemplate& t : templates) {
            auto decoding = assets.frames(pack, t);
            QCoro::waitFor(std::move(decoding));
        }
        state.counters["decoded_MiB"] = double(assets.frameBytes()) / (1 << 20);
        state.counters["rss_growth_MiB"] = double(residentBytes() - before) / (1 << 20);
        for (const MmTemplate& t : templates)
            assets.release(pack, t);
    }
}
// A single pass, since a second one could reuse memory freed by the first and show less growth.
BENCHMARK(BM_eightHeldSetsOf120Frames)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velkani

int main(int argc, char** argv)
{
    // Has to be set before QGuiApplication is built, which picks its platform then. A value
    // already given is kept.
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
