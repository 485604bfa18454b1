// Opening the camera screen's review of a 60 s 1080p clip until its trim
// bar shows the ten frames, against the host making the ten frames alone,
// one run each:
//   video_review_bench
// Both ask the host's real video channel (ffmpeg) over the channel pipe;
// the clip is made by ffmpeg first. Runs offscreen unless QT_QPA_PLATFORM
// says otherwise (xcb under Xvfb).

#include "app/platform/video_trim.h"
#include "app/screens/camera/camera_routes.h"
#include "app/screens/camera/trim_bar_model.h"
#include "bench/screens/screen_bench_common.h"
#include "channels/binary_messenger.h"
#include "host/video_channel.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace velkani;
using namespace velkani::bench;

namespace {

// The clip goes into `folder`, so it disappears with the temporary home that main passes in.
QString makeClip(const QString& folder)
{
    const QString path = folder + u"/clip.mp4"_s;
    QProcess ffmpeg;
    // 60 s at 30 frames a second gives 1,800 frames. `-g 60` puts a keyframe at least every two
    // seconds, so reaching a frame late in the clip does not mean decoding from its start.
    ffmpeg.start(u"ffmpeg"_s,
        { u"-v"_s, u"error"_s, u"-nostdin"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
            u"testsrc2=size=1920x1080:rate=30"_s, u"-t"_s, u"60"_s, u"-c:v"_s, u"libx264"_s, u"-preset"_s,
            u"ultrafast"_s, u"-g"_s, u"60"_s, u"-pix_fmt"_s, u"yuv420p"_s, path });
    // The limit is ten minutes, in milliseconds. The wait also fails when ffmpeg could not be
    // started, so a machine without it ends here.
    if (!ffmpeg.waitForFinished(600'000) || ffmpeg.exitCode() != 0)
        fail("ffmpeg could not make the clip");
    return path;
}

// The coroutine outlives the call that starts it: `path` is its own copy, but `trim` and `count`
// must stay alive until the answer has come.
QCoro::Task<> askFrames(VideoTrim& trim, QString path, int* count)
{
    auto asking = trim.frames(std::move(path), TrimBarModel::kFrameCount);
    const QStringList frames = co_await std::move(asking);
    *count = int(frames.size());
    // Nothing suspends between setting the count and the last removal, so the files are gone
    // before the waiting caller sees the count.
    for (const QString& frame : frames)
        QFile::remove(frame);
}

double hostAlone(channels::BinaryMessenger& app, const QString& clip)
{
    VideoTrim trim(app);
    // -1 means no answer yet; an empty answer gives 0, which ends the wait and then fails the
    // check below.
    int count = -1;
    const Steady::time_point start = Steady::now();
    // A QCoro task starts at once and runs on when its handle is dropped; `waitFor` then turns the
    // event loop that brings the answer.
    askFrames(trim, clip, &count);
    waitFor([&] { return count >= 0; }, "the host did not answer");
    const double ms = msSince(start);
    if (count != TrimBarModel::kFrameCount)
        fail("the host made no ten frames");
    return ms;
}

double reviewToFrames(AppState& state, channels::BinaryMessenger& app, const QString& clip)
{
    // The messenger is set before the review opens and taken back only once the window is gone.
    state.setHostMessenger(&app);
    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nWindow { width: 480; height: 860; visible: true\n"
                      "  Item { objectName: \"host\"; anchors.fill: parent } }",
        QUrl(u"bench-review.qml"_s));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window)
        fail(component.errorString().toStdString());
    // The empty window is drawn before the clock starts, which keeps its creation out of the
    // figure.
    waitFrame(*window);
    const Steady::time_point start = Steady::now();
    showCameraCapture(childItem(*window, u"host"_s), { false, {}, clip });
    TrimBarModel* bar = nullptr;
    waitFor(
        [&] {
            // Looked up anew on each turn, since the model may not exist yet; null just means keep
            // waiting.
            bar = window->findChild<TrimBarModel*>();
            return bar && bar->frames().size() == TrimBarModel::kFrameCount;
        },
        "the trim bar showed no ten frames");
    // The model holding ten frames does not mean they are on screen, so one more drawn frame is
    // counted.
    waitFrame(*window);
    const double ms = msSince(start);
    window.reset();
    state.setHostMessenger(nullptr);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    ScreenBenchProcess process(argc, argv);
    // Made before either measurement, so encoding is in neither figure.
    const QString clip = makeClip(process.homePath());

    channels::ChannelPipe pipe;
    const host::VideoChannel channel(pipe.hostEnd());
    AppState state(StateRole::headless);
    AppScope::instance().setState(&state);
    const double alone = hostAlone(pipe.appEnd(), clip);
    const double review = reviewToFrames(state, pipe.appEnd(), clip);
    AppScope::instance().release(&state);

    std::printf("video review of a 60 s 1080p clip, %s, one run\n", qPrintable(QGuiApplication::platformName()));
    std::printf("%-34s %9.1fms\n", "host makes the ten frames alone", alone);
    std::printf("%-34s %9.1fms\n", "review opened to ten frames shown", review);
    return 0;
}
