// The video channel on a 60 s 1080p clip as the app drives it: a strip of
// ten frames and a cut of half the clip, against the floors they stand on,
// decoding the same ten frames alone and copying the file.

#include "channels/binary_messenger.h"
#include "channels/method_channel.h"
#include "host/video_channel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace velkani::host {
namespace {

// Each benchmark hands its work to timed(), which measures it and reports the time itself, and the
// work returns false when its result is not as expected. The channel benchmarks go through
// callVideo(), while the two floors run ffmpeg or copy the file directly. All of them share the
// clip that main has made before the first benchmark, so its encoding is in no measured time.
constexpr int kClipSeconds = 60;
constexpr int kFrames = 10;

// True only for a normal exit with code 0 within ten minutes. A program that cannot be started
// gives false too.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10 * 60 * 1000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// The clip, made once: 1080p at 25 frames a second, a key frame every 2 s.
const QString& clip()
{
    // Static, so the folder and the clip in it last until the process ends. It stands before path,
    // whose initializer writes into it.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(u"minute.mp4"_s);
        const bool made = run(u"ffmpeg"_s,
            { u"-v"_s, u"error"_s, u"-nostdin"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                u"testsrc2=s=1920x1080:r=25:d=%1"_s.arg(kClipSeconds), u"-c:v"_s, u"libx264"_s, u"-preset"_s,
                u"veryfast"_s, u"-g"_s, u"50"_s, u"-pix_fmt"_s, u"yuv420p"_s, file });
        // An empty path marks a failed encoding, and main checks for it.
        return made ? file : QString();
    }();
    return path;
}

// Failed work marks the benchmark as failed, but its time is still set.
double timed(const std::function<bool()>& work, benchmark::State& state)
{
    QElapsedTimer timer;
    timer.start();
    if (!work())
        state.SkipWithError("the run failed");
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    state.SetIterationTime(seconds);
    return seconds;
}

channels::MethodResult callVideo(const QString& method, channels::EncodableMap arguments)
{
    // Pipe and channel are new for each call, so setting them up is part of the measured time. The
    // pipe comes first and so outlives both of its ends.
    channels::ChannelPipe pipe;
    VideoChannel channel(pipe.hostEnd());
    channels::MethodChannel app(pipe.appEnd(), u"velkani/video"_s);
    auto calling = app.call(method, std::move(arguments));
    return QCoro::waitFor(std::move(calling));
}

void BM_tenFramesThroughTheChannel(benchmark::State& state)
{
    for (auto _ : state)
        timed(
            [] {
                const channels::MethodResult result
                    = callVideo(u"frames"_s, { { u"path"_s, clip() }, { u"count"_s, kFrames } });
                // A reply that holds no list gives null here, so an error from the channel fails
                // the run, as does any count other than ten.
                const auto* list = result.value.get<channels::EncodableList>();
                return list && list->size() == size_t(kFrames);
            },
            state);
}
BENCHMARK(BM_tenFramesThroughTheChannel)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_decodingTenFramesAlone(benchmark::State& state)
{
    for (auto _ : state)
        timed(
            [] {
                for (int i = 0; i < kFrames; ++i) {
                    // Ten evenly spaced times: 60 * i / 10 gives 0, 6, 12 and so on up to 54
                    // seconds.
                    const QString at = QString::number(double(kClipSeconds) * i / kFrames, 'f', 3);
                    // With -ss before -i ffmpeg seeks in the input instead of decoding up to the
                    // time, and the null output drops the frame. The start of one process for each
                    // frame is counted.
                    if (!run(u"ffmpeg"_s,
                            { u"-v"_s, u"error"_s, u"-nostdin"_s, u"-ss"_s, at, u"-i"_s, clip(), u"-frames:v"_s, u"1"_s,
                                u"-f"_s, u"null"_s, u"-"_s }))
                        return false;
                }
                return true;
            },
            state);
}
BENCHMARK(BM_decodingTenFramesAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_trimHalfThroughTheChannel(benchmark::State& state)
{
    for (auto _ : state)
        timed(
            [] {
                // From 15 s to 45 s is 30 of the 60 seconds.
                const channels::MethodResult result = callVideo(u"trim"_s,
                    { { u"path"_s, clip() }, { u"startMs"_s, std::int64_t(15000) },
                        { u"endMs"_s, std::int64_t(45000) } });
                const QString* path = result.value.get<QString>();
                // Removing the cut also proves that a file exists at the returned path. The
                // removal is inside the measured time.
                return path && QFile::remove(*path);
            },
            state);
}
BENCHMARK(BM_trimHalfThroughTheChannel)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_copyingTheFile(benchmark::State& state)
{
    QTemporaryDir dir;
    for (auto _ : state)
        timed([&dir] { return QFile::copy(clip(), dir.filePath(u"copy.mp4"_s)); }, state);
}
// One iteration only: QFile::copy() does not overwrite, so a second copy to the same name would
// fail.
BENCHMARK(BM_copyingTheFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velkani::host

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The first call makes the clip, and without it no benchmark is run.
    if (velkani::host::clip().isEmpty())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
