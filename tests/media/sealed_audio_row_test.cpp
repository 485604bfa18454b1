// The sealed audio row's length probe and loading: the process-wide chain
// that measures one row at a time, the caches by probe key, the player as
// the fallback for files without an MP4 header (Qt Multimedia on its real
// backend, files made by ffmpeg), and the plain copy made once and handed
// back when the row goes.

#include "app/media/view/sealed_audio_row.h"
#include "tests/support/await.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// The smallest MP4 header the walk measures: moov holding a version 0 mvhd.
QByteArray mp4OfMs(quint32 ms)
{
    QByteArray mvhd(100, '\0');
    qToBigEndian<quint32>(108, mvhd.data());
    mvhd.replace(4, 4, "mvhd");
    qToBigEndian<quint32>(1000, mvhd.data() + 8 + 12);
    qToBigEndian<quint32>(ms, mvhd.data() + 8 + 16);
    mvhd.resize(108);
    QByteArray moov(8, '\0');
    qToBigEndian<quint32>(quint32(8 + mvhd.size()), moov.data());
    moov.replace(4, 4, "moov");
    return moov + mvhd;
}

// A fresh key per use: the caches live as long as the process.
QString freshKey(const char* name)
{
    static int counter = 0;
    return QString::fromLatin1(name) + u'-' + QString::number(++counter);
}

// What the callbacks of the rows were asked, in order.
struct Calls {
    QStringList log;
    int active = 0;
    int mostActive = 0;
};

// Bytes of a header after a short wait, counting how many probes read at once.
SealedAudioRow::HeaderBytes slowBytes(std::shared_ptr<Calls> calls, QString name, QByteArray bytes)
{
    return [calls, name, bytes]() -> QCoro::Task<std::optional<QByteArray>> {
        calls->log.append(u"bytes "_s + name);
        calls->mostActive = std::max(calls->mostActive, ++calls->active);
        co_await QCoro::sleepFor(15ms);
        --calls->active;
        co_return bytes;
    };
}

SealedAudioRow::Load loadOf(std::shared_ptr<Calls> calls, QString name, std::optional<QString> path)
{
    return [calls, name, path]() -> QCoro::Task<std::optional<QString>> {
        calls->log.append(u"load "_s + name);
        co_await QCoro::sleepFor(5ms);
        co_return path;
    };
}

std::unique_ptr<SealedAudioRow> row(
    const QString& key, std::shared_ptr<Calls> calls, QByteArray header, std::optional<QString> path = std::nullopt)
{
    auto r = std::make_unique<SealedAudioRow>();
    r->setProbeKey(key);
    r->headerBytes = slowBytes(calls, key, std::move(header));
    r->load = loadOf(calls, key, std::move(path));
    r->release = [calls, key](QString p) { calls->log.append(u"release "_s + key + u' ' + p.section(u'/', -1)); };
    return r;
}

TEST(SealedAudioRowProbe, ten_rows_measure_one_after_another_and_a_later_list_takes_the_lengths_at_once)
{
    auto calls = std::make_shared<Calls>();
    QStringList keys;
    std::vector<std::unique_ptr<SealedAudioRow>> rows;
    for (int i = 0; i < 10; ++i) {
        keys.append(freshKey("ten"));
        rows.push_back(row(keys.last(), calls, mp4OfMs(1000 * quint32(i + 1))));
        rows.back()->start();
        EXPECT_EQ(rows.back()->lengthMs(), 0) << "nothing is measured while the row starts";
    }
    VELKANI_WAIT_TRUE(rows.back()->lengthMs() > 0);
    QStringList order;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(rows[i]->lengthMs(), 1000 * (i + 1));
        EXPECT_EQ(rows[i]->timeText(), u"0:"_s + QString::number(i + 1).rightJustified(2, u'0'));
        order.append(u"bytes "_s + keys[i]);
    }
    EXPECT_EQ(calls->log, order) << "in the order the rows started, never the player";
    EXPECT_EQ(calls->mostActive, 1);

    // A second list of the same items: no decryption, the length at once.
    rows.clear();
    calls->log.clear();
    for (int i = 0; i < 10; ++i) {
        rows.push_back(row(keys[i], calls, QByteArray()));
        rows.back()->start();
        EXPECT_EQ(rows.back()->lengthMs(), 1000 * (i + 1));
    }
    drainEvents();
    EXPECT_TRUE(calls->log.isEmpty()) << calls->log.join(u", "_s).toStdString();
}

TEST(SealedAudioRowProbe, a_known_duration_or_no_probe_key_probes_and_caches_nothing)
{
    auto calls = std::make_shared<Calls>();
    const QString key = freshKey("known");
    auto known = row(key, calls, mp4OfMs(9000));
    known->setKnownDurationMs(42'000);
    known->start();
    auto keyless = row(QString(), calls, mp4OfMs(9000));
    keyless->start();
    drainEvents();
    EXPECT_TRUE(calls->log.isEmpty()) << calls->log.join(u", "_s).toStdString();
    EXPECT_EQ(known->lengthMs(), 42'000);
    EXPECT_EQ(keyless->lengthMs(), 0);
    EXPECT_FALSE(SealedAudioRow::knownLength(key));
    EXPECT_FALSE(SealedAudioRow::knownLength(QString()));
}

TEST(SealedAudioRowProbe, failing_probes_and_rows_gone_midway_never_stop_the_chain)
{
    auto calls = std::make_shared<Calls>();
    const QString throwing = freshKey("throws");
    const QString gone = freshKey("gone");
    const QString last = freshKey("last");
    auto first = row(throwing, calls, QByteArray());
    first->headerBytes = []() -> QCoro::Task<std::optional<QByteArray>> {
        co_await QCoro::sleepFor(5ms);
        throw std::runtime_error("no key");
    };
    first->start();
    auto leaving = row(gone, calls, QByteArray());
    // Long enough a read that the row surely goes while it runs.
    leaving->headerBytes = [calls, gone]() -> QCoro::Task<std::optional<QByteArray>> {
        calls->log.append(u"bytes "_s + gone);
        co_await QCoro::sleepFor(300ms);
        co_return QByteArray("not an mp4");
    };
    leaving->start();
    auto third = row(last, calls, mp4OfMs(3000));
    third->start();
    // The second row goes while its header is being read.
    VELKANI_WAIT_TRUE(calls->log.contains(u"bytes "_s + gone));
    leaving.reset();
    VELKANI_WAIT_EQ(third->lengthMs(), 3000);
    // The failing row fell back to its load, which gave nothing: unreadable.
    EXPECT_TRUE(calls->log.contains(u"load "_s + throwing));
    EXPECT_TRUE(SealedAudioRow::isUnreadable(throwing));
    // The row that went before its player could measure leaves its key open.
    EXPECT_FALSE(SealedAudioRow::isUnreadable(gone));
    EXPECT_FALSE(calls->log.contains(u"load "_s + gone));
}

TEST(SealedAudioRowLoad, two_loads_at_once_make_one_copy_and_a_failed_load_is_tried_again)
{
    auto calls = std::make_shared<Calls>();
    auto r = row(QString(), calls, QByteArray(), std::nullopt);
    r->start();
    auto a = r->_load();
    auto b = r->_load();
    EXPECT_FALSE(await(std::move(a)));
    EXPECT_FALSE(await(std::move(b)));
    EXPECT_EQ(calls->log, QStringList { u"load "_s });
    EXPECT_FALSE(await(r->_load()));
    EXPECT_EQ(calls->log.size(), 2) << "a load that gave no path is forgotten";
}

class SealedAudioRowPlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty())
            VELKANI_SKIP_OR_FAIL("ffmpeg is needed to make the test audio");
    }
    QString make(const QString& name, const QStringList& args)
    {
        const QString path = m_dir.filePath(name);
        QProcess run;
        run.start(u"ffmpeg"_s, QStringList { u"-v"_s, u"error"_s, u"-y"_s } + args + QStringList { path });
        EXPECT_TRUE(run.waitForFinished(60'000) && run.exitCode() == 0);
        return path;
    }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

TEST_F(SealedAudioRowPlayer, a_file_without_an_mp4_header_is_measured_by_the_player_once)
{
    const QString wav = make(u"tone.wav"_s,
        { u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:duration=1.5"_s, u"-c:a"_s, u"pcm_s16le"_s });
    auto calls = std::make_shared<Calls>();
    const QString key = freshKey("wav");
    auto r = row(key, calls, read(wav), wav);
    r->start();
    VELKANI_WAIT_TRUE_FOR(r->lengthMs() > 0, 10'000);
    EXPECT_NEAR(double(r->lengthMs()), 1500.0, 50.0);
    ASSERT_TRUE(SealedAudioRow::knownLength(key));
    EXPECT_EQ(calls->log, (QStringList { u"bytes "_s + key, u"load "_s + key }));
    // The copy the player measured is handed back when the row goes.
    r.reset();
    EXPECT_EQ(calls->log.last(), u"release "_s + key + u" tone.wav"_s);

    calls->log.clear();
    auto again = row(key, calls, QByteArray());
    again->start();
    EXPECT_NEAR(double(again->lengthMs()), 1500.0, 50.0);
    drainEvents();
    EXPECT_TRUE(calls->log.isEmpty());
}

TEST_F(SealedAudioRowPlayer, a_file_neither_the_header_nor_the_player_can_measure_is_never_tried_again)
{
    const QString junk = m_dir.filePath(u"junk.m4a"_s);
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, '\x11'));
    file.close();
    auto calls = std::make_shared<Calls>();
    const QString key = freshKey("junk");
    const QString after = freshKey("after");
    auto r = row(key, calls, read(junk), junk);
    r->start();
    auto next = row(after, calls, mp4OfMs(2000));
    next->start();
    // The player gets at most its time-out; the next row waits its turn.
    VELKANI_WAIT_TRUE_FOR(SealedAudioRow::isUnreadable(key), 10'000);
    VELKANI_WAIT_EQ(next->lengthMs(), 2000);
    EXPECT_EQ(r->lengthMs(), 0);
    EXPECT_EQ(r->timeText(), u"—:—"_s);

    calls->log.clear();
    auto again = row(key, calls, read(junk), junk);
    again->start();
    drainEvents();
    EXPECT_TRUE(calls->log.isEmpty()) << calls->log.join(u", "_s).toStdString();
    EXPECT_EQ(again->lengthMs(), 0);
}

TEST(SealedAudioRowClock, the_length_alone_before_playing_and_minutes_past_an_hour)
{
    EXPECT_EQ(SealedAudioRow::clock(7'000), u"0:07"_s);
    EXPECT_EQ(SealedAudioRow::clock(750'000), u"12:30"_s);
    EXPECT_EQ(SealedAudioRow::clock(4'503'000), u"75:03"_s);
    SealedAudioRow known;
    known.setKnownDurationMs(65'000);
    EXPECT_EQ(known.timeText(), u"1:05"_s);
    SealedAudioRow unknown;
    EXPECT_EQ(unknown.timeText(), u"—:—"_s);
    unknown.dragTo(0.5);
    EXPECT_EQ(unknown.timeText(), u"0:00 / —:—"_s) << "a drag without a length shows no place";
}

TEST_F(SealedAudioRowPlayer, a_drag_seeks_once_where_it_ends_a_tap_plays_there_and_a_finished_row_starts_over)
{
    const QString tone = make(
        u"tone.m4a"_s, { u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:duration=2"_s, u"-c:a"_s, u"aac"_s });
    auto calls = std::make_shared<Calls>();
    auto r = row(freshKey("drag"), calls, read(tone), tone);
    r->start();
    VELKANI_WAIT_TRUE_FOR(r->lengthMs() > 1900, 10'000);
    EXPECT_EQ(r->timeText(), u"0:02"_s);

    // The drag shows its place and loads nothing until it ends.
    r->dragTo(0.5);
    EXPECT_EQ(r->timeText(), u"0:01 / 0:02"_s);
    EXPECT_DOUBLE_EQ(r->progress(), 0.5);
    r->cancelDrag();
    drainEvents();
    EXPECT_EQ(r->timeText(), u"0:02"_s);
    EXPECT_FALSE(r->playing()) << "a cancelled drag never seeks";
    EXPECT_FALSE(calls->log.contains(u"load "_s + r->probeKey()));

    r->dragTo(0.5);
    r->endDrag();
    VELKANI_WAIT_TRUE_FOR(r->playing(), 10'000);
    EXPECT_GE(r->positionMs(), 900);

    // Paused, a tap on the bar moves there and plays.
    r->toggle(nullptr);
    VELKANI_WAIT_TRUE_FOR(!r->playing(), 10'000);
    r->seek(0.1);
    VELKANI_WAIT_TRUE_FOR(r->playing(), 10'000);
    EXPECT_LT(r->positionMs(), 900);

    // Played to its end, play starts again from 0:00.
    VELKANI_WAIT_TRUE_FOR(!r->playing(), 10'000);
    EXPECT_EQ(r->positionMs(), 0);
    r->toggle(nullptr);
    VELKANI_WAIT_TRUE_FOR(r->playing(), 10'000);
    EXPECT_LT(r->positionMs(), 900);

    // Another player takes over: this one pauses.
    auto other = row(freshKey("other"), calls, read(tone), tone);
    other->start();
    other->toggle(nullptr);
    VELKANI_WAIT_TRUE_FOR(other->playing() && !r->playing(), 10'000);
}

} // namespace
} // namespace velkani::test
