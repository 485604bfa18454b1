// Call recordings through the whole state: the group engine's consent
// rounds driven by the members' signals, the host's real call recorder on a
// private PulseAudio server (a tone on the default output, another feeding
// the default source), the sealed files in the account's folder and their
// index, plain copies read back by soxi, and a recordings folder that
// cannot be written.

#include "app/calls/call_engine.h"
#include "app/calls/gst/gst_media_engine.h"
#include "tests/state/calls/group_recording_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using velkani::test::await;

namespace velkani {
namespace {

// The suite shares one recorder scene, and every test drives the state from the members' side.
// Group tests send signals with fromMember(); the one-to-one test builds a second call engine with
// makePeerEngine() and lets until() carry the controls to it. Sealed results are then read from
// the index, the account's folders and soxi, which is looked up before the rest of the set-up.
class CallRecordingsTest : public test::GroupRecordingTest {
protected:
    static void SetUpTestSuite() { startScene(test::RecorderScene::start()); }
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(u"soxi"_s).isEmpty())
            VELKANI_SKIP_OR_FAIL("soxi (sox) is needed to read the recordings back");
        GroupRecordingTest::SetUp();
    }
    void TearDown() override
    {
        // The peer engine's callbacks reach into the state, so it is shut down and its events are
        // drained before the base class tears the state down. It is null in tests that never made
        // one.
        if (m_peerEngine) {
            m_peerEngine->shutdown();
            test::drainEvents();
        }
        GroupRecordingTest::TearDown();
    }

    // soxi prints one value per option: -r the sample rate, -c the channels, -b the bits per
    // sample and -D the length in seconds. If it fails or takes over ten seconds, the text does
    // not hold the expected value and the caller's comparison fails.
    static QString soxi(const char* option, const QString& path)
    {
        QProcess run;
        run.start(u"soxi"_s, { QString::fromLatin1(option), path });
        run.waitForFinished(10'000);
        return QString::fromUtf8(run.readAllStandardOutput()).trimmed();
    }
    std::vector<Json> entriesByPart()
    {
        std::vector<Json> entries;
        for (const auto& [key, entry] : recordings().callRecordings())
            entries.push_back(entry);
        // An entry without a part counts as part 0 and sorts first. Entries with equal parts have
        // no fixed order, so callers need distinct part numbers.
        std::sort(entries.begin(), entries.end(),
            [](const Json& a, const Json& b) { return a.value("part", 0) < b.value("part", 0); });
        return entries;
    }

    // The peer's own one-to-one engine over the app's real media engine: what
    // it sends reaches the state as a received call control, and what the
    // state seals for the peer is handed to it.
    void makePeerEngine()
    {
        CallEngineCallbacks peer;
        peer.send = [this](const QString&, const Json& signal) {
            // The current manual time is passed as the arrival time, so an offer counts as fresh
            // and rings instead of being held as stale.
            auto receiving = state().inbound()._applyControl(m_peer.id, signal, m_clock.nowMs());
            Q_UNUSED(receiving);
        };
        peer.log = [this](const QString&, const QString& action, const Json&) { m_peerLog.append(action); };
        peer.hideMyId = [] { return false; };
        peer.noiseCancel = [] { return false; };
        peer.raiseSurface = [] {};
        peer.lowerSurface = [] {};
        peer.ringtoneFor = [](const QString&, bool) { return QString(); };
        peer.iceServers = []() -> QCoro::Task<Json> { co_return Json::array(); };
        m_peerEngine
            = std::make_unique<CallEngine>(std::move(peer), []() -> MediaEngine& { return gst::processMediaEngine(); });
    }
    void pumpToPeer()
    {
        // The list is the full history of call controls for the peer, and m_handed marks where the
        // last round stopped, so each control is handed over once and in order. Controls sealed in
        // answer to these wait for the next round.
        const std::vector<Json> controls = controlsFor(m_peer.id, "call");
        for (; m_handed < controls.size(); ++m_handed) {
            auto handling = m_peerEngine->handleCtl(me(), controls[m_handed].at("ctl"));
            Q_UNUSED(handling);
        }
    }
    // Carries signals and moves the manual clock (the engines batch their
    // candidates on it) until `done` holds, for at most 30 s.
    bool until(const std::function<bool()>& done)
    {
        // The limit is measured in real time; the manual clock moves only through advance() below.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30'000) {
            // Signals are carried before the condition is tested, so done() sees their effect in
            // the same round.
            pumpToPeer();
            if (done())
                return true;
            // The manual clock keeps pace with real time, so the engines'
            // connect timers do not run out before ICE could connect.
            advance(100ms);
            record(100);
        }
        // One more test after the last round, so a condition met during that round still counts.
        return done();
    }

    std::unique_ptr<CallEngine> m_peerEngine;
    // Actions logged by the peer engine, printed when the two sides fail to connect.
    QStringList m_peerLog;
    // Number of controls already handed to the peer engine; it only grows during a test.
    std::size_t m_handed = 0;
};

} // namespace

// Follows one group recording from consent to the sealed entry, then asks for both kinds of plain
// copy.
TEST_F(CallRecordingsTest, a_consented_recording_is_sealed_once_into_recordings_and_its_copy_is_the_recorders_wav)
{
    ASSERT_TRUE(await(group().start(u"g1"_s, false)));
    const QString cid = *group().cid();
    joins(m_peer.id);
    joins(m_other.id);
    // The note is tied to the call by "g:", the group id and the call id. It must exist before the
    // sealing, which is expected to write the recording's key into it.
    VelkaniStorage::instance().callNotes[u"note-1"_s] = Json { { "call", (u"g:g1:"_s + cid).toStdString() } };
    // The true comes back as the entry's "nx" flag, which later refuses the export copy.
    recordWithConsent(true);
    // The raw name takes the first eight characters of the call id and the part number: a call id
    // starting 0123456789 gives grec-01234567-p1.wav.
    const QString raw = folder(u"tmp") + u"/grec-"_s + cid.left(8) + u"-p1.wav"_s;
    EXPECT_EQ(recordings().rawPath(), raw);
    EXPECT_TRUE(QFileInfo::exists(raw));
    record(1200);

    // The peer withdraws, then the call ends: one seal.
    fromMember(m_peer.id, "grec_withdraw");
    await(group().leave());
    VELKANI_WAIT_EQ(index().size(), 1u);
    // Draining gives a second seal, from the leave after the withdrawal, the chance to show up
    // before the count is checked.
    test::drainEvents();
    EXPECT_EQ(count(u"gcall"_s, u"grec_sealed"), 1u);
    EXPECT_FALSE(QFileInfo::exists(raw));
    EXPECT_TRUE(QDir(folder(u"tmp")).entryList(QDir::Files).isEmpty());

    // Key and entry refer into the index itself, so the index must not lose this entry while they
    // are in use.
    const auto& [key, entry] = *index().begin();
    // The name ends in .m4a.enc although the content type is audio/wav; the type has to be read
    // from "ct", not from the name.
    EXPECT_TRUE(QRegularExpression(u"^rec-\\d+\\.m4a\\.enc$"_s).match(key).hasMatch()) << key.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder(u"recordings") + u'/' + key));
    EXPECT_EQ(entry.at("ct"), "audio/wav");
    EXPECT_EQ(entry.at("video"), false);
    EXPECT_EQ(entry.at("nx"), true);
    EXPECT_EQ(entry.at("part"), 1);
    EXPECT_EQ(entry.at("call"), (u"g:g1:"_s + cid).toStdString());
    EXPECT_EQ(entry.at("series"), entry.at("call"));
    EXPECT_FALSE(entry.contains("paused"));
    // The file name is built from the entry's own time: a "ts" of 1234 gives rec-1234.m4a.enc.
    EXPECT_EQ(key, u"rec-"_s + QString::number(entry.at("ts").get<qint64>()) + u".m4a.enc"_s);
    const qint64 ms = entry.at("ms").get<qint64>();
    EXPECT_GT(ms, 0);
    EXPECT_EQ(VelkaniStorage::instance().callNotes.at(u"note-1"_s).at("rec"), key.toStdString());
    // The index in memory can be ahead of the stored one, so the write is waited for separately.
    VELKANI_WAIT_TRUE(stored(u"velkani.rec_index"_s).value_or(QString()).contains(key));

    // For use in the app only: no export copy, an in-app copy that opens.
    EXPECT_TRUE(recordings().recordingNoExport(key));
    // The second argument asks for a copy that may leave the app. With "nx" set the result is
    // empty and the refusal is logged once.
    EXPECT_EQ(await(recordings().recordingPlainCopy(key, true)), std::nullopt);
    EXPECT_EQ(count(u"call"_s, u"rec_export_refused"), 1u);
    const std::optional<QString> copy = await(recordings().recordingPlainCopy(key));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->endsWith(u"call.wav"_s));
    EXPECT_EQ(soxi("-r", *copy), u"16000"_s);
    EXPECT_EQ(soxi("-c", *copy), u"1"_s);
    EXPECT_EQ(soxi("-b", *copy), u"16"_s);
    // soxi gives seconds and the entry milliseconds: for an "ms" of 1300, a length from 1.275 to
    // 1.325 s passes.
    EXPECT_NEAR(soxi("-D", *copy).toDouble() * 1000, double(ms), 25.0);
    VelkaniStorage::instance().disposeTmp(copy);
}

// The peer's engine places the call and the state's engine, here "mine", answers it, so every
// consent signal crosses between two real engines.
TEST_F(CallRecordingsTest, a_one_to_one_recording_runs_only_with_consent_and_is_sealed_once_with_its_call)
{
    makePeerEngine();
    CallEngine& mine = state().callEngine();
    // A video call: this desktop records its sound only.
    auto placing = m_peerEngine->startCall(me(), true);
    // The call was placed without awaiting it, because the state's replies reach the peer only
    // while until() carries them.
    ASSERT_TRUE(until([&] { return mine.phase() == CallPhase::incoming; }));
    auto answering = mine.accept();
    const bool connected
        = until([&] { return mine.phase() == CallPhase::active && m_peerEngine->phase() == CallPhase::active; });
    ASSERT_TRUE(connected) << phaseName(mine.phase()).toStdString() << " "
                           << phaseName(m_peerEngine->phase()).toStdString() << " handed " << m_handed
                           << " peer: " << m_peerLog.join(u' ').toStdString();
    const QString callId = mine.session()->callId;
    EXPECT_TRUE(mine.session()->video);

    // Without the peer's consent the recorder must not start. The request that follows only asks;
    // recording begins after the peer responds.
    EXPECT_FALSE(mine.setLocalRecording(true));
    ASSERT_TRUE(mine.requestRecording());
    ASSERT_TRUE(until([&] { return m_peerEngine->session()->peerAsksRecording; }));
    m_peerEngine->respondRecording(true);
    // Both sides are waited for: the recorder runs here, and the peer has been told that it is
    // being recorded.
    ASSERT_TRUE(until([&] { return recordings().recording() && m_peerEngine->session()->peerRecording; }));
    // A one-to-one recording has the prefix rec- and no part number, unlike the group's grec-
    // names.
    const QString raw = folder(u"tmp") + u"/rec-"_s + callId.left(8) + u".wav"_s;
    EXPECT_EQ(recordings().rawPath(), raw);
    EXPECT_TRUE(QFileInfo::exists(raw));
    EXPECT_TRUE(mine.session()->recording);
    record(1000);

    // The peer withdraws, then the call ends: one seal.
    m_peerEngine->withdrawRecordingConsent();
    // The withdrawal alone must stop the recorder while the call is still up; the hang-up comes
    // later and must not seal again.
    ASSERT_TRUE(until([&] { return !recordings().recording(); }));
    EXPECT_FALSE(m_peerEngine->session()->peerRecording) << "rec_off reached the peer";

    // Blocking others' recordings is told to the peer of the running call.
    await(recordings().setBlockCallRecording(true));
    EXPECT_TRUE(until([&] { return m_peerEngine->session()->peerBlocksRecording; }));
    // The peer now knows of the block, so its own request is turned down before anything is
    // recorded.
    EXPECT_FALSE(m_peerEngine->requestRecording());
    VELKANI_WAIT_EQ(stored(u"velkani.block_call_rec"_s), u"1"_s);
    mine.hangUp();
    VELKANI_WAIT_EQ(index().size(), 1u);
    test::drainEvents();
    EXPECT_EQ(count(u"call"_s, u"rec_sealed"), 1u);
    EXPECT_FALSE(QFileInfo::exists(raw));
    const auto& [key, entry] = *index().begin();
    EXPECT_TRUE(QRegularExpression(u"^rec-\\d+\\.m4a\\.enc$"_s).match(key).hasMatch()) << key.toStdString();
    EXPECT_EQ(entry.at("peer"), m_peer.id.toStdString());
    // The entry is marked incoming because the peer placed the call.
    EXPECT_EQ(entry.at("in"), true);
    EXPECT_EQ(entry.at("call"), callId.toStdString());
    EXPECT_EQ(entry.at("ct"), "audio/wav");
    EXPECT_EQ(entry.at("video"), false);
    EXPECT_FALSE(entry.contains("nx"));
    EXPECT_GT(entry.at("ms").get<qint64>(), 0);
    // The same export request that the group recording refused succeeds here, since this entry has
    // no "nx".
    const std::optional<QString> copy = await(recordings().recordingPlainCopy(key, true));
    ASSERT_TRUE(copy) << "consent without the no-export choice lets the copy out";
    EXPECT_EQ(soxi("-r", *copy), u"16000"_s);
    EXPECT_NEAR(soxi("-D", *copy).toDouble() * 1000, double(entry.at("ms").get<qint64>()), 25.0);
    VelkaniStorage::instance().disposeTmp(copy);
}

// A member who joins without having consented pauses the recording, and the consent that follows
// opens the next part of the same series.
TEST_F(CallRecordingsTest, a_series_paused_twice_is_three_parts_and_the_next_series_starts_at_part_one)
{
    ASSERT_TRUE(await(group().start(u"g1"_s, false)));
    const QString cid = *group().cid();
    joins(m_peer.id);
    ASSERT_TRUE(group().requestGroupRecording());
    // The peer is the only other member in the call so far, so one consent is enough to start.
    fromMember(m_peer.id, "grec_ok", consent());
    VELKANI_WAIT_TRUE(recordings().groupRecording());
    for (int pause = 0; pause < 2; ++pause) {
        SCOPED_TRACE(pause);
        record(300);
        // On the second pass the other member is still in the call from the first, and has to
        // leave before a new join can pause the recording again.
        if (pause == 1)
            fromMember(m_other.id, "leave");
        joins(m_other.id);
        EXPECT_TRUE(group().recordingPaused());
        EXPECT_EQ(group().pausedFor(), m_other.id);
        fromMember(m_other.id, "grec_ok", consent());
        VELKANI_WAIT_TRUE(recordings().groupRecording());
        // Part 1 ran before the loop, so pause 0 leads to -p2 and pause 1 to -p3.
        EXPECT_EQ(recordings().rawPath(),
            folder(u"tmp") + u"/grec-"_s + cid.left(8) + u"-p"_s + QString::number(pause + 2) + u".wav"_s);
    }
    record(300);
    // Low power: the transcript the call asked for is skipped.
    state().update([](AppStateValues& v) { v.lowPowerEffective = true; });
    group().setAutoTranscribe(true);
    // Withdrawing ends the series instead of pausing it, which leaves the third part without a
    // paused flag.
    fromMember(m_peer.id, "grec_withdraw");
    VELKANI_WAIT_EQ(index().size(), 3u);
    VELKANI_WAIT_EQ(count(u"gcall"_s, u"auto_transcript_skip"), 1u);

    const std::vector<Json> parts = entriesByPart();
    ASSERT_EQ(parts.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parts[i].at("part"), i + 1);
        EXPECT_EQ(parts[i].at("call"), (u"g:g1:"_s + cid).toStdString());
        EXPECT_EQ(parts[i].at("series"), parts[i].at("call"));
        // Parts 1 and 2 were closed by a new joiner and carry the flag and its reason. Part 3 has
        // neither, so the defaults false and the empty string are compared.
        EXPECT_EQ(parts[i].value("paused", false), i < 2);
        EXPECT_EQ(parts[i].value("pausedReason", std::string()), i < 2 ? "new_joiner" : "");
    }

    // The call goes on, but the earlier consents do not carry over: both members now present are
    // asked and must agree again.
    ASSERT_TRUE(group().requestGroupRecording());
    fromMember(m_peer.id, "grec_ok", consent());
    fromMember(m_other.id, "grec_ok", consent());
    VELKANI_WAIT_TRUE(recordings().groupRecording());
    EXPECT_TRUE(recordings().rawPath()->endsWith(u"-p1.wav"_s));
}

// One real recording serves for the list order, the tool switches, the label and the deletion in
// turn.
TEST_F(CallRecordingsTest, rename_delete_and_the_list_order_keep_what_they_should)
{
    ASSERT_TRUE(await(group().start(u"g1"_s, false)));
    joins(m_peer.id);
    recordWithConsent();
    record(300);
    fromMember(m_peer.id, "grec_withdraw");
    VELKANI_WAIT_EQ(index().size(), 1u);
    // A copy of the key, not a reference, because the entry is deleted further down while the key
    // is still needed.
    const QString key = index().begin()->first;

    // Entries without "ts" sort after all others.
    index()[u"rec-old.m4a.enc"_s] = Json { { "ct", "audio/wav" } };
    // The smallest time puts this entry behind the real recording, so the expected order is newest
    // first, then "ts" 1, then the one without a time.
    index()[u"rec-1.m4a.enc"_s] = Json { { "ts", 1 } };
    const auto list = recordings().callRecordings();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].first, key);
    EXPECT_EQ(list[1].first, u"rec-1.m4a.enc"_s);
    EXPECT_EQ(list[2].first, u"rec-old.m4a.enc"_s);
    // The two made-up entries go again so that the index can be empty after the deletion.
    index().erase(u"rec-old.m4a.enc"_s);
    index().erase(u"rec-1.m4a.enc"_s);

    // The store keeps the tools that are off: summarize and notes go in, summarize comes out, and
    // "notes" remains.
    await(recordings().setCallTool(u"summarize"_s, false));
    await(recordings().setCallTool(u"notes"_s, false));
    await(recordings().setCallTool(u"summarize"_s, true));
    EXPECT_FALSE(recordings().callToolOn(u"notes"_s));
    EXPECT_TRUE(recordings().callToolOn(u"summarize"_s));
    VELKANI_WAIT_EQ(stored(u"velkani.call_tools_off"_s), u"notes"_s);

    // The label is trimmed before it is kept; one of blanks only removes the label instead of
    // storing an empty one.
    await(recordings().renameRecording(key, u"  Planning  "_s));
    EXPECT_EQ(index().at(key).at("label"), "Planning");
    await(recordings().renameRecording(key, u"   "_s));
    EXPECT_FALSE(index().at(key).contains("label"));

    // Its transcripts and their files go; its notes stay.
    VelkaniStorage& storage = VelkaniStorage::instance();
    const QString transcript = folder(u"transcripts") + u"/tr-1.txt.enc"_s;
    // Only the file's existence is checked later, so its content need not be a real sealed
    // transcript.
    QFile file(transcript);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("sealed");
    file.close();
    // tr-1 belongs to the recording and must go with it; tr-2 names another recording and must
    // stay, also in the stored index.
    storage.transcriptIndex[u"tr-1.txt.enc"_s] = Json { { "rec", key.toStdString() } };
    storage.transcriptIndex[u"tr-2.txt.enc"_s] = Json { { "rec", "rec-other.m4a.enc" } };
    storage.callNotes[u"n1"_s] = Json { { "call", "x" }, { "rec", key.toStdString() } };
    await(recordings().deleteRecording(key));
    EXPECT_TRUE(index().empty());
    EXPECT_FALSE(QFileInfo::exists(folder(u"recordings") + u'/' + key));
    EXPECT_FALSE(QFileInfo::exists(transcript));
    EXPECT_EQ(storage.transcriptIndex.size(), 1u);
    EXPECT_TRUE(storage.callNotes.contains(u"n1"_s));
    VELKANI_WAIT_TRUE(stored(u"velkani.transcripts"_s).value_or(QString()).contains(u"tr-2"_s));
    EXPECT_EQ(count(u"call"_s, u"rec_deleted"), 1u);
}

// The sealing is tried three times: at once, after one retry delay and after a second one. The
// first two failures are logged as retries, the third as final.
TEST_F(CallRecordingsTest, a_recordings_folder_that_cannot_be_written_keeps_the_raw_file_retries_then_tells_the_user)
{
    ASSERT_TRUE(await(group().start(u"g1"_s, false)));
    joins(m_peer.id);
    recordWithConsent();
    record(300);
    // The path is read while the recorder still runs and kept as a copy, for checks made after the
    // recording has ended.
    const QString raw = *recordings().rawPath();
    // A file where the folder should be: no one, not even root, writes into it.
    const QString recordingsDir = folder(u"recordings");
    ASSERT_TRUE(QDir(recordingsDir).removeRecursively());
    QFile blocker(recordingsDir);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    fromMember(m_peer.id, "grec_withdraw");
    VELKANI_WAIT_EQ(count(u"gcall"_s, u"grec_seal_retry"), 1u);
    // While a retry is pending the raw file is the only copy of the recording, so it must not be
    // removed yet.
    EXPECT_TRUE(QFileInfo::exists(raw));
    EXPECT_TRUE(index().empty());
    // The retry waits on the manual clock, so moving it by exactly one delay sets off the next
    // attempt.
    advance(CallRecordings::kSealRetry);
    VELKANI_WAIT_EQ(count(u"gcall"_s, u"grec_seal_retry"), 2u);
    EXPECT_TRUE(QFileInfo::exists(raw));
    advance(CallRecordings::kSealRetry);
    VELKANI_WAIT_EQ(count(u"gcall"_s, u"grec_seal_fail"), 1u);
    // After the last failure the unsealed file is removed too, so no plain recording stays behind,
    // and the user gets a notice instead.
    EXPECT_FALSE(QFileInfo::exists(raw));
    EXPECT_TRUE(index().empty());
    EXPECT_EQ(recordings().takeRecordingNotice(), u"A call recording could not be saved."_s);

    // The blocking file is replaced by a real folder again, so the account's folder is left in its
    // usual shape.
    QFile::remove(recordingsDir);
    ASSERT_TRUE(QDir().mkpath(recordingsDir));
}

} // namespace velkani
