// The MP4 box walk: hand-made boxes for each rule of the walk, and files
// made by ffmpeg measured against ffprobe's reading of the same file.

#include "app/media/mp4_duration.h"
#include "tests/support/prerequisite.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

using Micros = std::chrono::microseconds;

QByteArray be32(quint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

QByteArray be64(quint64 value)
{
    QByteArray out(8, '\0');
    qToBigEndian(value, out.data());
    return out;
}

// The size field counts its own four bytes and the four of the type, hence payload + 8.
QByteArray box(const char* type, const QByteArray& payload)
{
    return be32(quint32(8 + payload.size())) + type + payload;
}

// A box with the 64-bit size form (size field 1).
QByteArray largeBox(const char* type, const QByteArray& payload)
{
    // A size field of 1 says that the real size follows the type in 64 bits, which makes the
    // header 16 bytes long.
    return be32(1) + type + be64(quint64(16 + payload.size())) + payload;
}

// A box whose size field claims `declared` bytes whatever follows.
QByteArray boxClaiming(const char* type, quint32 declared, const QByteArray& payload)
{
    // Besides false sizes this also makes the valid form with size 0, where the box runs to the
    // end of what encloses it.
    return be32(declared) + type + payload;
}

// Version 0 header (mvhd or mdhd): flags, two times, timescale, duration, rest.
QByteArray header0(quint32 timescale, quint32 duration)
{
    // The duration takes bytes 16 to 19, so a payload cut to 19 bytes lacks just its last byte.
    return QByteArray(4, '\0') + be32(0) + be32(0) + be32(timescale) + be32(duration) + QByteArray(80, '\0');
}

// Version 1 widens the two times and the duration to 64 bits. The duration then takes bytes 24 to
// 31, and a cut to 31 bytes leaves it incomplete.
QByteArray header1(quint32 timescale, quint64 duration)
{
    return QByteArray(1, '\1') + QByteArray(3, '\0') + be64(0) + be64(0) + be32(timescale) + be64(duration)
        + QByteArray(80, '\0');
}

// The tkhd box comes first, so the walk has to step over a sibling before it finds mdia and,
// inside that, mdhd.
QByteArray track(const QByteArray& mdhdPayload)
{
    return box("trak", box("tkhd", QByteArray(84, '\0')) + box("mdia", box("mdhd", mdhdPayload)));
}

const QByteArray kFtyp = box("ftyp", QByteArray("M4A ") + be32(0) + QByteArray("isomM4A "));

TEST(Mp4Duration, hand_made_boxes_follow_each_rule_of_the_walk)
{
    const QByteArray mdat = box("mdat", QByteArray(5000, '\x5a'));
    struct Case {
        const char* name;
        QByteArray bytes;
        // Empty means that no length can be told from the bytes, which covers broken boxes as well
        // as a zero duration or timescale.
        std::optional<Micros> expected;
    };
    // A length is duration / timescale, cut to whole microseconds: 1 at 3 gives 333333. A duration
    // with all bits of its field set is unset, so the first track's mdhd counts: 4000 at 8000
    // gives 500 ms, and the second track is ignored. The huge case needs more than 64 bits when
    // multiplied by 1,000,000 before the division. The size 2^64 - 8 would be -8 if read as signed
    // and could pass a simple check against the file's end.
    const QList<Case> cases {
        { "version 1 mvhd: 65,000 at 1,000", kFtyp + box("moov", box("mvhd", header1(1000, 65000))), 65s },
        { "version 0 mvhd: 441,000 at 44,100", kFtyp + box("moov", box("mvhd", header0(44100, 441000))), 10s },
        { "moov after mdat: mdat skipped by its size", kFtyp + mdat + box("moov", box("mvhd", header0(1000, 2500))),
            2500ms },
        { "mdat with a 64-bit size before moov",
            kFtyp + largeBox("mdat", QByteArray(300, '\0')) + box("moov", box("mvhd", header0(600, 900))), 1500ms },
        { "unset version 0 mvhd falls back to the first track's mdhd",
            kFtyp + box("moov", box("mvhd", header0(1000, 0xFFFFFFFFu)) + track(header0(48000, 96000))), 2s },
        { "unset version 1 mvhd falls back to mdhd",
            kFtyp
                + box("moov",
                    box("mvhd", header1(1000, ~quint64(0))) + track(header1(8000, 4000)) + track(header0(1, 99))),
            500ms },
        { "only the low half all ones is a duration", kFtyp + box("moov", box("mvhd", header1(1000, 0xFFFFFFFFull))),
            Micros(4294967295000ll) },
        { "a duration beyond 64 bits once scaled to microseconds",
            box("moov", box("mvhd", header1(0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFEull))), Micros(4294967296999999ll) },
        { "rounded down to whole microseconds", box("moov", box("mvhd", header0(3, 1))), Micros(333333) },
        { "moov of size 0 runs to the end of the file",
            kFtyp + mdat + boxClaiming("moov", 0, box("mvhd", header0(1000, 750))), 750ms },
        { "mvhd of size 0 runs to the end of moov", box("moov", boxClaiming("mvhd", 0, header0(1000, 1200))), 1200ms },
        { "a box running past the file ends the walk before moov",
            kFtyp + boxClaiming("free", 1'000'000, QByteArray(16, '\0'))
                + box("moov", box("mvhd", header0(1000, 1000))),
            std::nullopt },
        { "a child running past moov ends the walk inside it",
            box("moov", boxClaiming("udta", 500, QByteArray(8, '\0')) + box("mvhd", header0(1000, 1000))),
            std::nullopt },
        { "a size smaller than its header ends the walk",
            boxClaiming("free", 4, QByteArray(8, '\0')) + box("moov", box("mvhd", header0(1000, 1000))), std::nullopt },
        { "a 64-bit size smaller than its header ends the walk",
            be32(1) + "free" + be64(12) + box("moov", box("mvhd", header0(1000, 1000))), std::nullopt },
        { "a 64-bit size with its 16-byte header cut short", kFtyp + be32(1) + "moov" + be32(0), std::nullopt },
        { "a 64-bit size past the file cannot wrap around",
            be32(1) + "free" + be64(~quint64(0) - 7) + box("moov", box("mvhd", header0(1000, 1000))), std::nullopt },
        { "no moov", kFtyp + mdat, std::nullopt },
        { "nothing", QByteArray(), std::nullopt },
        { "timescale 0", box("moov", box("mvhd", header0(0, 1000))), std::nullopt },
        { "duration 0", box("moov", box("mvhd", header0(1000, 0))), std::nullopt },
        { "version 0 mvhd cut before its duration, no track", box("moov", box("mvhd", header0(1000, 1000).left(19))),
            std::nullopt },
        { "version 1 mvhd cut before its duration falls back to mdhd",
            box("moov", box("mvhd", header1(1000, 1000).left(31)) + track(header0(10, 35))), 3500ms },
        { "mvhd without even a version", box("moov", box("mvhd", QByteArray(3, '\0'))), std::nullopt },
        { "a track without mdia", box("moov", box("trak", box("tkhd", QByteArray(84, '\0')))), std::nullopt },
        { "mdhd outside mdia does not count", box("moov", box("trak", box("mdhd", header0(10, 35)))), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mp4Duration(c.bytes), c.expected);
    }
}

class Mp4FromFfmpeg : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both programs are needed, one to make the files and the other to measure them, so a
        // missing one stops the test before it starts.
        if (QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty()
            || QStandardPaths::findExecutable(u"ffprobe"_s).isEmpty())
            VELKANI_SKIP_OR_FAIL("ffmpeg and ffprobe are needed to make and read the test files");
    }

    static QString run(const QString& program, const QStringList& args)
    {
        QProcess process;
        process.start(program, args);
        // A program that cannot start, takes over a minute or reports an error gives an empty
        // string, which the callers see as no file or no length.
        if (!process.waitForFinished(60'000) || process.exitCode() != 0)
            return {};
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    QString make(const QString& name, const QStringList& args)
    {
        // The result of ffmpeg is not checked here; the test notices a failed run when it reads
        // the file and finds it empty.
        const QString path = m_dir.filePath(name);
        run(u"ffmpeg"_s, QStringList { u"-v"_s, u"error"_s, u"-y"_s } + args + QStringList { path });
        return path;
    }
    // ffprobe's container length ("2.020000") in whole microseconds.
    static std::optional<Micros> probed(const QString& path)
    {
        // The output options drop the section wrapper and the key, which leaves just the number.
        const QString text = run(u"ffprobe"_s,
            { u"-v"_s, u"error"_s, u"-show_entries"_s, u"format=duration"_s, u"-of"_s, u"default=nw=1:nk=1"_s, path });
        const QStringList parts = text.split(u'.');
        // Exactly six decimals are required, so they can be read as microseconds without floating
        // point: "2.020000" gives 2 * 1,000,000 + 20,000. Empty output from a failed run has one
        // part only and gives no value.
        if (parts.size() != 2 || parts[1].size() != 6)
            return std::nullopt;
        return Micros(parts[0].toLongLong() * 1'000'000 + parts[1].toLongLong());
    }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

TEST_F(Mp4FromFfmpeg, lengths_equal_ffprobe_with_moov_after_and_before_mdat)
{
    // The first four entries describe the input and the last two the codec. The Ogg case at the
    // end takes just the first four, so this order matters.
    const QStringList tone { u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:duration=2.37"_s, u"-c:a"_s, u"aac"_s };
    const QStringList picture { u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=64x48:rate=25"_s, u"-t"_s, u"1.6"_s,
        u"-pix_fmt"_s, u"yuv420p"_s };
    struct Case {
        QString name;
        QStringList args;
        bool moovFirst;
    };
    // By default ffmpeg writes moov after the media data, as it knows the sample tables only at
    // the end; faststart moves it to the front.
    const QList<Case> cases {
        { u"voice.m4a"_s, tone, false },
        { u"voice-fast.m4a"_s, tone + QStringList { u"-movflags"_s, u"+faststart"_s }, true },
        { u"clip.mp4"_s, picture, false },
        { u"clip-fast.mp4"_s, picture + QStringList { u"-movflags"_s, u"+faststart"_s }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = make(c.name, c.args);
        const QByteArray bytes = read(path);
        ASSERT_FALSE(bytes.isEmpty()) << "ffmpeg made no file";
        // The two layouts the walk must handle.
        const qsizetype moov = bytes.indexOf("moov");
        const qsizetype mdat = bytes.indexOf("mdat");
        // A box type follows its four size bytes, so a match at position 0 would not be a box.
        ASSERT_TRUE(moov > 0 && mdat > 0);
        // Confirms that ffmpeg really made the intended layout; without it both variants could
        // test the same order unnoticed.
        EXPECT_EQ(moov < mdat, c.moovFirst);
        const std::optional<Micros> expected = probed(path);
        // Without this check, a failed ffprobe and a failed walk would both be empty and compare
        // as equal.
        ASSERT_TRUE(expected) << "ffprobe gave no length";
        EXPECT_EQ(mp4Duration(bytes), expected);
    }
    // Another container holds no moov: the player measures it instead.
    EXPECT_EQ(mp4Duration(read(make(u"voice.ogg"_s, tone.mid(0, 4) + QStringList { u"-c:a"_s, u"libopus"_s }))),
        std::nullopt);
}

} // namespace
} // namespace velkani::test
