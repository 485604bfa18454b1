/*
 * Drives the ffprobe and ffmpeg programs to make thumbnails and cut clips. Every run goes through
 * runTool(), which blocks the calling thread until the program ends or its time limit passes.
 * frameStrip() and cutVideo() first probe the file for what they need, then have ffmpeg write into
 * private temporary files. Files that could not be filled are removed; the paths of the others go
 * to the caller.
 */
#include "host/video_tools.h"

#include "host/private_temp.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cmath>

using namespace Qt::StringLiterals;

namespace velkani::host {

namespace {

struct VideoFacts {
    QSize size; // as decoded pictures show it, turned by the stream's rotation
    double durationSeconds = 0;
};

QString fileForm(const QString& path)
{
    // The explicit protocol keeps a path with a colon from being read as another protocol, and one
    // with a leading dash from being read as an option.
    return u"file:"_s + path;
}

QString secondsText(double seconds)
{
    // Negative times become zero, as happens for the first thumbnail, whose lead would reach
    // before the start. The 'f' format avoids exponents.
    return QString::number(std::max(0.0, seconds), 'f', 6);
}

// The program's standard output when it ran and ended with 0.
std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Error text must stay out of the standard output, which is parsed as JSON or CSV.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted())
        return std::nullopt;
    if (!process.waitForFinished(kVideoToolLimitMs)) {
        process.kill();
        // Waits for the killed process to be gone before the QProcess is destroyed.
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

std::optional<QByteArray> probe(const QStringList& arguments)
{
    return runTool(u"ffprobe"_s, QStringList { u"-v"_s, u"error"_s } + arguments);
}

// The first video stream's picture size and the file's duration; none when
// there is no video stream.
std::optional<VideoFacts> videoFacts(const QString& path)
{
    const std::optional<QByteArray> out = probe({ u"-select_streams"_s, u"v:0"_s, u"-show_entries"_s,
        u"stream=width,height:stream_side_data=rotation:format=duration"_s, u"-of"_s, u"json"_s, fileForm(path) });
    if (!out)
        return std::nullopt;
    const QJsonObject root = QJsonDocument::fromJson(*out).object();
    const QJsonArray streams = root.value(u"streams"_s).toArray();
    if (streams.isEmpty())
        return std::nullopt;
    const QJsonObject stream = streams.first().toObject();
    VideoFacts facts;
    facts.size = QSize(stream.value(u"width"_s).toInt(), stream.value(u"height"_s).toInt());
    for (const QJsonValue& side : stream.value(u"side_data_list"_s).toArray()) {
        // Only quarter turns swap the sides: a 1920x1080 stream with rotation -90 or 270 becomes
        // 1080x1920, while 180 leaves it as it is.
        if (std::abs(side.toObject().value(u"rotation"_s).toInt()) % 180 == 90)
            facts.size.transpose();
    }
    // ffprobe writes the duration as a JSON string, hence the detour through text. A missing one
    // becomes 0, which frameStrip() refuses.
    facts.durationSeconds = root.value(u"format"_s).toObject().value(u"duration"_s).toString().toDouble();
    return facts;
}

// The presentation times of the first video stream's key frames, in order.
std::vector<double> keyFrameTimes(const QString& path)
{
    const std::optional<QByteArray> out = probe({ u"-select_streams"_s, u"v:0"_s, u"-show_entries"_s,
        u"packet=pts_time,flags"_s, u"-of"_s, u"csv=p=0"_s, fileForm(path) });
    std::vector<double> times;
    for (const QByteArray& line : out ? out->split('\n') : QList<QByteArray>()) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        bool ok = false;
        const double time = fields.value(0).toDouble(&ok);
        // A line such as "2.000000,K__" counts; one without a K flag, or with "N/A" for its time,
        // does not.
        if (ok && fields.size() >= 2 && fields.at(1).startsWith('K'))
            times.push_back(time);
    }
    // Packets are listed in file order, which can differ from presentation order, and the binary
    // search in cutVideo() needs sorted times.
    std::sort(times.begin(), times.end());
    return times;
}

bool ffmpeg(const QStringList& arguments)
{
    // The -y is required because the output file already exists: createPrivateTempFile() is called
    // before each run.
    return runTool(u"ffmpeg"_s, QStringList { u"-v"_s, u"error"_s, u"-nostdin"_s, u"-y"_s } + arguments).has_value();
}

} // namespace

QSize thumbnailSize(QSize source)
{
    const qint64 w = source.width();
    const qint64 h = source.height();
    if (w <= kThumbnailBox && h <= kThumbnailBox)
        return source;
    // The longer side takes the box size and the other follows the ratio, so a 16:9 picture gets
    // 9/16 of the box as its height. 64-bit products cannot overflow, and the lower bound of 1
    // saves very thin pictures from a zero side.
    const qint64 width = w < h ? w * kThumbnailBox / h : kThumbnailBox;
    const qint64 height = w < h ? kThumbnailBox : h * kThumbnailBox / w;
    return QSize(int(std::max<qint64>(width, 1)), int(std::max<qint64>(height, 1)));
}

QStringList frameStrip(const QString& path, int count)
{
    const std::optional<VideoFacts> facts = videoFacts(path);
    // Written as a negated comparison so that a NaN duration is refused too.
    if (!facts || facts->size.isEmpty() || !(facts->durationSeconds > 0))
        return {};
    const QSize box = thumbnailSize(facts->size);
    const QString scale = u"scale=%1:%2"_s.arg(box.width()).arg(box.height());
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        // Spread from the start without touching the end: 10 s and 4 frames aim at 0, 2.5, 5 and
        // 7.5 s.
        const double aim = facts->durationSeconds * i / count;
        const std::optional<QString> out = createPrivateTempFile(u"velkani_strip_"_s, u".jpg"_s);
        if (!out)
            continue;
        // Seeking to the lead before the aim gives the first frame that is no
        // more than the lead early.
        const bool made
            = ffmpeg({ u"-ss"_s, secondsText(aim - kFrameLeadMs / 1000.0), u"-i"_s, fileForm(path), u"-frames:v"_s,
                  u"1"_s, u"-vf"_s, scale, u"-f"_s, u"image2"_s, u"-c:v"_s, u"mjpeg"_s, fileForm(*out) })
            && QFileInfo(*out).size() > 0;
        // A frame that fails is left out rather than ending the strip, so the list can be shorter
        // than `count`.
        if (made)
            paths.append(*out);
        else
            QFile::remove(*out);
    }
    return paths;
}

std::optional<QString> cutVideo(const QString& path, qint64 startMs, qint64 endMs)
{
    // The streams are copied, not re-encoded, so the picture can only begin cleanly at a key
    // frame.
    const std::vector<double> keys = keyFrameTimes(path);
    if (keys.empty())
        return std::nullopt;
    const double start = double(startMs) / 1000.0;
    // The last key frame at or before the start, or the first one.
    auto after = std::upper_bound(keys.begin(), keys.end(), start);
    // With key frames at 0, 2 and 4 s and a range of 3 to 5 s, upper_bound points at 4 and the
    // base is 2. The cut is then 3 s long and holds one second more than was asked for.
    const double base = after == keys.begin() ? keys.front() : *std::prev(after);
    const double end = double(endMs) / 1000.0;
    // Happens when the whole range lies before the first key frame.
    if (end <= base)
        return std::nullopt;
    const std::optional<QString> out = createPrivateTempFile(u"velkani_trim_"_s, u".mp4"_s);
    if (!out)
        return std::nullopt;
    // The length counts from the base, not from the requested start. The "?" makes audio optional,
    // so a silent video does not fail.
    const bool made
        = ffmpeg({ u"-ss"_s, secondsText(base), u"-i"_s, fileForm(path), u"-t"_s, secondsText(end - base), u"-map"_s,
              u"0:v"_s, u"-map"_s, u"0:a?"_s, u"-c"_s, u"copy"_s, u"-f"_s, u"mp4"_s, fileForm(*out) })
        && QFileInfo(*out).size() > 0;
    if (!made) {
        QFile::remove(*out);
        return std::nullopt;
    }
    return out;
}

} // namespace velkani::host
