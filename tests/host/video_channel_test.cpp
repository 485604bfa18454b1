// The video channel on clips made by ffmpeg, its output checked with
// ffprobe and ImageMagick's identify: which frames a strip takes, the
// thumbnail box, where a cut starts and ends, the errors, and that every
// call is answered once and in order.
#include "channels/binary_messenger.h"
#include "channels/method_channel.h"
#include "host/private_temp.h"
#include "host/video_channel.h"
#include "host/video_tools.h"

#include "tests/support/await.h"
#include "tests/support/run_folders.h"
#include "tests/support/scoped_runtime_dir.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResult;

// Frames per second of every fixture clip.
constexpr int kFps = 25;

// Waits up to two minutes for the program and hands back its standard output. ASSERT macros need a
// function returning void, so a failure here is only recorded: the caller carries on with whatever
// output there was.
QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return process.readAllStandardOutput();
}

// The clips, made once for the whole program.
class Clips {
public:
    // The clips are built at the first call, and later calls hand out the same object, so the slow
    // ffmpeg runs are paid for once.
    static Clips& get()
    {
        static Clips clips;
        // The comma expression makes the registration part of a static initialiser: it runs on the
        // first call only, after the folder exists, and the variable itself just holds true.
        static const bool removed = (test::removeAtEndOfRun(clips.m_dir.path()), true);
        Q_UNUSED(removed);
        return clips;
    }

    // 10 s, 160 × 120, a key frame every 2 s, with sound; frame n has the
    // brightness 16 + 0.8 n, so a still tells which frame it is.
    QString counted;
    QString landscape; // 1920 × 1080
    QString portrait; // 1080 × 1920
    QString small; // 120 × 80
    // A 3 s tone with no video stream: a trim of it must fail, while a strip of it succeeds with
    // no pictures.
    QString soundOnly;

private:
    Clips()
    {
        // Ten seconds at 25 fps are frames 0 to 249, so the brightness runs from 16 to about 215
        // and stays inside the studio range. A fixed group of 50 frames with scene cuts off puts
        // the key frames at 0, 2, 4, 6 and 8 s, which the expected cut lengths rely on. Without
        // B-frames, packets are stored in the order they are shown.
        counted = make(u"counted.mp4"_s,
            { u"-f"_s, u"lavfi"_s, u"-i"_s,
                u"color=c=black:s=160x120:r=25:d=10,format=yuv420p,geq=lum='16+N*0.8':cb=128:cr=128"_s, u"-f"_s,
                u"lavfi"_s, u"-i"_s, u"sine=frequency=440:duration=10"_s, u"-c:v"_s, u"libx264"_s, u"-preset"_s,
                u"ultrafast"_s, u"-g"_s, u"50"_s, u"-keyint_min"_s, u"50"_s, u"-sc_threshold"_s, u"0"_s, u"-bf"_s,
                u"0"_s, u"-c:a"_s, u"aac"_s });
        landscape = still(u"landscape.mp4"_s, QSize(1920, 1080));
        portrait = still(u"portrait.mp4"_s, QSize(1080, 1920));
        small = still(u"small.mp4"_s, QSize(120, 80));
        soundOnly = make(
            u"sound.m4a"_s, { u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:duration=3"_s, u"-c:a"_s, u"aac"_s });
    }

    // Runs ffmpeg with the given inputs and codecs, writing into the shared folder, and returns
    // the full path of the clip.
    QString make(const QString& name, QStringList arguments)
    {
        const QString path = m_dir.filePath(name);
        // Each prepend goes in front of the last, so the command begins "-v error -nostdin".
        // ffmpeg then prints errors only and does not read the test's standard input. The output
        // path has to stay last, since the options before it apply to it.
        arguments.prepend(u"-nostdin"_s);
        arguments.prepend(u"error"_s);
        arguments.prepend(u"-v"_s);
        arguments << u"-y"_s << path;
        run(u"ffmpeg"_s, arguments);
        return path;
    }

    // One second of the ffmpeg test picture at 5 fps. The yuv420p format halves the colour planes
    // both ways, so both sides must be even numbers.
    QString still(const QString& name, QSize size)
    {
        return make(name,
            { u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=s=%1x%2:r=5:d=1"_s.arg(size.width()).arg(size.height()),
                u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s });
    }

    // Although declared last, the folder is ready before the constructor body runs, and that body
    // writes the clips into it.
    QTemporaryDir m_dir;
};

// The frame number a still of the counted clip shows.
double frameShown(const QString& path)
{
    // Every pixel of a counted frame has the same brightness, so the one in the middle stands for
    // the whole picture.
    const QImage picture(path);
    EXPECT_FALSE(picture.isNull()) << path.toStdString();
    // Undoes the clip's formula. Frame 125 has luma 16 + 100 = 116, which is gray 116 in full
    // range; 116 × 219 / 255 / 0.8 gives 124.5. Rounding and JPEG loss therefore cost a fraction
    // of a frame, and callers need to allow about one.
    const int gray = qGray(picture.pixel(picture.width() / 2, picture.height() / 2));
    // Studio range to full range: 219 steps of luma are 255 of the picture.
    return gray * 219.0 / 255.0 / 0.8;
}

// Asks ImageMagick for the size, so the check does not depend on Qt's own reader. Output that is
// not exactly two words gives an invalid size, which matches no expected one.
QSize identified(const QString& path)
{
    const QList<QByteArray> words = run(u"identify"_s, { u"-format"_s, u"%w %h"_s, path }).split(' ');
    return words.size() == 2 ? QSize(words[0].toInt(), words[1].toInt()) : QSize();
}

// One compressed frame as ffprobe lists it, with its presentation time in seconds and whether it
// is a key frame.
struct Packet {
    double time;
    bool key;
};

// Lists the packets of one stream, chosen by an ffprobe selector such as "v:0", by rising time. A
// stream that is not there gives an empty list, so callers check for that before using front or
// back.
std::vector<Packet> packets(const QString& path, const QString& stream)
{
    std::vector<Packet> list;
    const QByteArray out = run(u"ffprobe"_s,
        { u"-v"_s, u"error"_s, u"-select_streams"_s, stream, u"-show_entries"_s, u"packet=pts_time,flags"_s, u"-of"_s,
            u"csv=p=0"_s, path });
    for (const QByteArray& line : out.split('\n')) {
        // A line such as "2.000000,K__" becomes 2.0 and true. The empty piece after the last line
        // break has a single field and is passed over.
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() >= 2)
            list.push_back({ fields[0].toDouble(), fields[1].startsWith('K') });
    }
    // ffprobe reports packets in file order, which need not be the order of their times. Sorted,
    // front and back are the earliest and the latest.
    std::sort(list.begin(), list.end(), [](const Packet& a, const Packet& b) { return a.time < b.time; });
    return list;
}

// The codec name of the first stream the selector picks, without the line break. A missing stream
// gives an empty string, so comparing with a codec name also proves that the stream exists.
QString codec(const QString& path, const QString& stream)
{
    return QString::fromUtf8(run(u"ffprobe"_s,
        { u"-v"_s, u"error"_s, u"-select_streams"_s, stream, u"-show_entries"_s, u"stream=codec_name"_s, u"-of"_s,
            u"csv=p=0"_s, path })
                                 .trimmed());
}

// Turns a channel answer into file paths. A value that is no list gives an empty result, and an
// item that is no string becomes an empty path, so the number of items still shows.
QStringList paths(const EncodableValue& value)
{
    QStringList list;
    for (const EncodableValue& item : value.get<EncodableList>() ? *value.get<EncodableList>() : EncodableList())
        list.append(item.get<QString>() ? *item.get<QString>() : QString());
    return list;
}

// Joins the app end and the host end of one pipe in this process, so that tests call the channel
// by method name as the app would.
class VideoChannelTest : public ::testing::Test {
protected:
    // Sends one call and blocks the test until its answer is there, so calls made through this
    // helper never overlap.
    MethodResult call(const QString& method, EncodableMap arguments)
    {
        return test::await(app.call(method, EncodableValue(std::move(arguments))));
    }
    // Without a count the key is left out of the arguments altogether, which puts the host's
    // default to the test. The answer must be a success even when the strip is empty.
    QStringList frames(const QString& path, std::optional<std::int64_t> count)
    {
        EncodableMap arguments { { u"path"_s, path } };
        if (count)
            arguments.set(u"count"_s, *count);
        const MethodResult result = call(u"frames"_s, arguments);
        EXPECT_TRUE(result.ok());
        return paths(result.value);
    }
    // The names of the files in the private folder. QDir sorts them by name, so two snapshots are
    // equal when the same files are there.
    static QStringList privateFiles() { return QDir(*host::privateTempFolder()).entryList(QDir::Files); }

    // The files it makes go with this test's own runtime folder.
    test::ScopedRuntimeDir runtime;
    Clips& clips = Clips::get();
    // Declared before the app and host channels: both take their end from it while being built,
    // and both are destroyed before it.
    channels::ChannelPipe pipe;
    channels::MethodChannel app { pipe.appEnd(), u"velkani/video"_s };
    host::VideoChannel channel { pipe.hostEnd() };
};

TEST_F(VideoChannelTest, a_strip_takes_the_count_bounded_and_aims_at_even_times)
{
    // The count is held between 1 and 60: 0 gives one picture, 100 gives 60, and no count at all
    // gives 10.
    EXPECT_EQ(frames(clips.counted, 0).size(), 1);
    EXPECT_EQ(frames(clips.counted, std::nullopt).size(), 10);
    EXPECT_EQ(frames(clips.counted, 100).size(), 60);

    // Four over 10 s aim at 0, 2.5, 5 and 7.5 s; a frame up to 250 ms early counts.
    const QStringList four = frames(clips.counted, 4);
    // Stops here on a wrong count, since the loop indexes all four entries.
    ASSERT_EQ(four.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Times are compared as frame numbers. For i = 1 the aim is 2.5 × 25 = 62.5, so a still
        // may show frame 55.25 to 63.5: 6.25 frames for the 250 ms, and one frame of reading error
        // on either side.
        const double aim = 2.5 * i * kFps;
        const double shown = frameShown(four[i]);
        EXPECT_GE(shown, aim - 0.25 * kFps - 1.0);
        EXPECT_LE(shown, aim + 1.0);
        EXPECT_TRUE(QFileInfo(four[i]).fileName().startsWith(u"velkani_strip_"_s));
        EXPECT_TRUE(four[i].endsWith(u".jpg"_s));
        EXPECT_EQ(QFileInfo(four[i]).absolutePath(), host::privateTempFolder());
    }
}

TEST_F(VideoChannelTest, thumbnails_fit_the_box_and_small_pictures_keep_their_size)
{
    // The box rule, worked out here: the longer side becomes 160, the other
    // is cut toward zero; nothing grows.
    const struct {
        QSize source;
        QSize thumbnail;
    } rows[] = { { { 1920, 1080 }, { 160, 90 } }, { { 1080, 1920 }, { 90, 160 } }, { { 120, 80 }, { 120, 80 } },
        { { 160, 160 }, { 160, 160 } }, { { 161, 3 }, { 160, 2 } }, { { 1000, 1 }, { 160, 1 } },
        { { 500, 333 }, { 160, 106 } } };
    // In the narrow rows, 3 × 160 / 161 is 2.98 and becomes 2, and 333 × 160 / 500 is 106.56 and
    // becomes 106. For 1000 × 1 the short side would come to 0.16, but it is kept at 1 so that the
    // picture is never empty.
    for (const auto& row : rows)
        EXPECT_EQ(host::thumbnailSize(row.source), row.thumbnail) << row.source.width() << "x" << row.source.height();

    // The same rule on the files a strip really writes: a wide clip, a tall one, and one already
    // inside the box.
    for (const auto& [clip, size] : { std::pair { clips.landscape, QSize(160, 90) },
             std::pair { clips.portrait, QSize(90, 160) }, std::pair { clips.small, QSize(120, 80) } }) {
        const QStringList strip = frames(clip, 2);
        ASSERT_EQ(strip.size(), 2);
        EXPECT_EQ(identified(strip[0]), size);
    }
}

TEST_F(VideoChannelTest, a_cut_starts_at_the_key_frame_before_the_start_and_ends_before_the_end)
{
    const struct {
        std::int64_t startMs, endMs;
        int frames; // from the key frame at or before the start to the end
    } rows[] = { { 3000, 5000, 3 * kFps }, { 0, 1000, kFps }, { 4000, 4500, 13 } };
    // The cut from 3000 ms starts at the key frame at 2 s and so holds 3 s, or 75 frames. From
    // 4000 to 4500 ms the frames lie at 4.00, 4.04 and so on up to 4.48 s, which makes 13.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.startMs);
        const MethodResult result = call(
            u"trim"_s, { { u"path"_s, clips.counted }, { u"startMs"_s, row.startMs }, { u"endMs"_s, row.endMs } });
        ASSERT_TRUE(result.ok()) << result.errorCode.toStdString();
        const QString cut = *result.value.get<QString>();
        EXPECT_TRUE(QFileInfo(cut).fileName().startsWith(u"velkani_trim_"_s));
        EXPECT_EQ(QFileInfo(cut).absolutePath(), host::privateTempFolder());

        const std::vector<Packet> video = packets(cut, u"v:0"_s);
        ASSERT_FALSE(video.empty());
        // Times in the cut count from its own first frame, not from the place in the source clip.
        EXPECT_NEAR(video.front().time, 0.0, 0.001);
        EXPECT_TRUE(video.front().key);
        EXPECT_EQ(int(video.size()), row.frames);
        // Key frames come every 2000 ms, so a start at 3000 ms rounds down to 2 s. The end at 5 s
        // is then 3 s into the cut, and the last frame, at 2.96 s, has to lie before it.
        const double keyBefore = std::floor(row.startMs / 2000.0) * 2.0;
        EXPECT_LT(video.back().time, row.endMs / 1000.0 - keyBefore);
        // Both streams have to be in the cut, in the codecs the source clip was made with.
        EXPECT_EQ(codec(cut, u"v:0"_s), u"h264"_s);
        EXPECT_EQ(codec(cut, u"a:0"_s), u"aac"_s);
        const std::vector<Packet> sound = packets(cut, u"a:0"_s);
        ASSERT_FALSE(sound.empty());
        // Sound from the key frame on: no more than the encoder's priming
        // (one frame of 1024 samples) before it.
        EXPECT_GE(sound.front().time, -1024.0 / 44100.0 - 0.001);
    }
}

TEST_F(VideoChannelTest, bad_calls_are_refused_and_failed_cuts_leave_no_file)
{
    const struct {
        const char* name;
        QString method;
        EncodableMap arguments;
        QString code;
    } rows[] = {
        { "equal times", u"trim"_s, { { u"path"_s, clips.counted }, { u"startMs"_s, 1000 }, { u"endMs"_s, 1000 } },
            u"bad_args"_s },
        { "negative start", u"trim"_s, { { u"path"_s, clips.counted }, { u"startMs"_s, -1 }, { u"endMs"_s, 1000 } },
            u"bad_args"_s },
        { "text time", u"trim"_s, { { u"path"_s, clips.counted }, { u"startMs"_s, u"0"_s }, { u"endMs"_s, 1000 } },
            u"bad_args"_s },
        { "no end", u"trim"_s, { { u"path"_s, clips.counted }, { u"startMs"_s, 0 } }, u"bad_args"_s },
        { "no path", u"trim"_s, { { u"startMs"_s, 0 }, { u"endMs"_s, 1000 } }, u"no_path"_s },
        { "empty path", u"frames"_s, { { u"path"_s, QString() } }, u"no_path"_s },
        { "sound only", u"trim"_s, { { u"path"_s, clips.soundOnly }, { u"startMs"_s, 0 }, { u"endMs"_s, 1000 } },
            u"trim_fail"_s },
        { "missing file", u"trim"_s,
            { { u"path"_s, clips.counted + u".gone"_s }, { u"startMs"_s, 0 }, { u"endMs"_s, 1000 } }, u"trim_fail"_s },
    };
    // Taken before the failing calls and compared after them, so a half-written cut left behind
    // would show up as an extra name.
    const QStringList before = privateFiles();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const MethodResult result = call(row.method, row.arguments);
        EXPECT_EQ(result.kind, MethodResult::Kind::Error);
        EXPECT_EQ(result.errorCode, row.code);
    }
    // With both times missing, the message names the rule that the times must keep.
    EXPECT_EQ(call(u"trim"_s, { { u"path"_s, clips.counted } }).errorMessage, u"startMs < endMs required"_s);
    // No picture to take is not an error for a strip: the same clip that fails a trim answers with
    // an empty list.
    EXPECT_TRUE(frames(clips.soundOnly, 3).isEmpty());
    EXPECT_EQ(privateFiles(), before);
    // An unknown method is told apart from a failed one by its kind, not by an error code.
    EXPECT_EQ(call(u"poster"_s, { { u"path"_s, clips.counted } }).kind, MethodResult::Kind::NotImplemented);
}

TEST_F(VideoChannelTest, answers_come_in_call_order_and_closing_answers_each_queued_call)
{
    // Held by pointer so that the test can destroy it while calls are still waiting; the fixture's
    // own channel lives on until the test ends.
    auto closing = std::make_unique<host::VideoChannel>(pipe.hostEnd());
    std::vector<std::pair<int, MethodResult>> answers;
    const qsizetype filesBefore = privateFiles().size();
    const EncodableMap strip { { u"path"_s, clips.counted }, { u"count"_s, 20 } };
    const EncodableMap cut { { u"path"_s, clips.counted }, { u"startMs"_s, 0 }, { u"endMs"_s, 2000 } };
    // Strips on even numbers and cuts on odd ones, sent without waiting, so both kinds of job have
    // to share one order.
    for (int i = 0; i < 6; ++i)
        app.invoke(i % 2 ? u"trim"_s : u"frames"_s, i % 2 ? cut : strip,
            [&answers, i](MethodResult result) { answers.emplace_back(i, std::move(result)); });
    // The first job is under way; the rest wait in the queue.
    VELKANI_WAIT_TRUE(privateFiles().size() > filesBefore);
    // Destroying the channel must answer what is still open, or the wait below would run out of
    // time.
    closing.reset();

    VELKANI_WAIT_EQ(answers.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Six answers numbered 0 to 5 in turn leave no room for a call skipped or answered twice.
        EXPECT_EQ(answers[i].first, i);
        const MethodResult& result = answers[i].second;
        // How far the work got before closing depends on the machine. A cut may therefore have
        // finished or failed, while a strip answers with a list in either case.
        if (i % 2)
            EXPECT_TRUE(result.ok() || result.errorCode == u"trim_fail"_s);
        else
            EXPECT_TRUE(result.ok() && result.value.get<EncodableList>());
    }
    // At least the last one never ran.
    EXPECT_EQ(answers[5].second.errorCode, u"trim_fail"_s);
}

} // namespace
} // namespace velkani
