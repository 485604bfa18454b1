// Group recording consent between three engines over the fakes on the
// manual clock, their signals carried as the fan-out plan delivers them:
// rounds that end without a recording, a joiner who pauses the series and
// is asked, a withdrawal that ends it, and a start the engine refuses.

#include "tests/calls/support/group_bridge.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// What the engine asked of the application state's recorder.
struct RecorderCalls {
    int starts = 0;
    // Each stop as (paused, reason): true when the series is only held, false when it is over.
    std::vector<std::pair<bool, QString>> stops;
};

class GroupRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Di joins in none of these tests and stays a group member outside the call.
        for (const QString& account : { u"ana"_s, u"bo"_s, u"cy"_s, u"di"_s }) {
            GroupCallEngine& engine = *bridge.add(account).engine;
            engine.recordingAvailable = [] { return true; };
            // Looks the account up at each call, so a test may fill blocking after SetUp. The
            // account is captured by value because the loop variable is gone by then.
            engine.blocksRecording = [this, account] { return blocking.contains(account); };
        }
        GroupCallEngine& ana = engine(u"ana"_s);
        // Ana's recorder reports its start at once, as the state's does.
        ana.startRecording = [this, &ana] {
            ++recorder.starts;
            // Runs inside the engine's own startRecording callback, so the engine is re-entered
            // here. The answer is kept because the engine may refuse the start.
            startAccepted.push_back(ana.setGroupRecording(true));
        };
        ana.stopRecording = [this](bool paused, const QString& reason) { recorder.stops.emplace_back(paused, reason); };
    }
    void TearDown() override
    {
        bridge.shutdownAll();
        drainEvents();
    }
    GroupCallEngine& engine(const QString& account) { return *bridge.member(account).engine; }
    void pass(std::chrono::milliseconds span)
    {
        // Advancing the clock can fire timers that send signals; the drain delivers them before
        // the test looks at the result.
        clock.advance(span);
        drainEvents();
    }
    // Ana starts the call; each of `members` joins it.
    void inCall(std::initializer_list<QString> members)
    {
        ASSERT_TRUE(await(engine(u"ana"_s).start(GroupBridge::kGid, false)));
        // Lets the news of the call reach the other accounts, which need it before they can join.
        drainEvents();
        for (const QString& member : members)
            joins(member);
    }
    // The member joins and every leg of the mesh connects.
    void joins(const QString& member)
    {
        ASSERT_TRUE(await(engine(member).join(GroupBridge::kGid)));
        drainEvents();
        // The fakes connect only when told to. Each connection of each account is marked, also
        // those already connected, and an account without one adds nothing.
        for (const QString& account : { u"ana"_s, u"bo"_s, u"cy"_s, u"di"_s }) {
            for (const auto& pc : bridge.member(account).connections())
                pc->scriptState(PeerConnectionState::connected);
        }
        drainEvents();
    }
    std::vector<Json> sent(const QString& account, const char* kind) const
    {
        return bridge.sentBy(account, QString::fromLatin1(kind));
    }

    // Declared before bridge, so it exists before the first engine is added and outlives them when
    // the fixture is destroyed.
    ManualClock clock;
    GroupBridge bridge;
    QSet<QString> blocking;
    RecorderCalls recorder;
    // What setGroupRecording(true) returned, one entry for each start the engine asked for.
    std::vector<bool> startAccepted;
};

} // namespace

TEST_F(GroupRecordingTest, a_round_that_asks_nobody_ends_after_thirty_seconds_without_a_recording)
{
    inCall({});
    GroupCallEngine& ana = engine(u"ana"_s);
    // With Ana alone there is nobody to ask, yet the request is accepted and opens a round; it
    // does not count as consent from everyone.
    ASSERT_TRUE(ana.requestGroupRecording());
    EXPECT_TRUE(ana.consentRoundOpen());
    EXPECT_FALSE(ana.requestGroupRecording()) << "one round at a time";
    // Checked on both sides of the limit: still open at 29 seconds, closed at 30.
    pass(29s);
    EXPECT_TRUE(ana.consentRoundOpen());
    pass(1s);
    EXPECT_FALSE(ana.consentRoundOpen());
    EXPECT_EQ(ana.recordingNotice(), u"Recording did not start"_s);
    EXPECT_EQ(recorder.starts, 0);
    // Nobody was being waited for, and paused is false because no series had begun.
    EXPECT_EQ(
        bridge.member(u"ana"_s).logged(u"grec_timeout"_s).back(), (Json { { "waiting", 0 }, { "paused", false } }));
}

TEST_F(GroupRecordingTest, a_refusal_or_silence_ends_the_round_with_its_sentence)
{
    inCall({ u"bo"_s, u"cy"_s });
    GroupCallEngine& ana = engine(u"ana"_s);
    ASSERT_TRUE(ana.requestGroupRecording());
    drainEvents();
    // One request for each of the two members, unlike signals that go out once for the group.
    EXPECT_EQ(sent(u"ana"_s, "grec_req").size(), 2u);
    EXPECT_EQ(sent(u"ana"_s, "grec_req")[0].at("nx"), 1);
    // Both have to be asked before they answer, and this confirms that the requests have arrived.
    ASSERT_TRUE(engine(u"bo"_s).consentAsked() && engine(u"cy"_s).consentAsked());
    // Bo's yes comes first and does not help: one refusal closes the round at once, with no need
    // for the clock to move.
    engine(u"bo"_s).respondGroupRecording(true);
    engine(u"cy"_s).respondGroupRecording(false);
    drainEvents();
    EXPECT_FALSE(ana.consentRoundOpen());
    EXPECT_EQ(ana.recordingNotice(), u"Someone said no — recording cannot start"_s);
    EXPECT_EQ(recorder.starts, 0);

    // Asked again, Cy stays silent.
    ASSERT_TRUE(ana.requestGroupRecording());
    drainEvents();
    // Bo has to agree again, as his yes to the failed round does not carry over.
    engine(u"bo"_s).respondGroupRecording(true);
    drainEvents();
    pass(30s);
    EXPECT_EQ(ana.recordingNotice(), u"Did not hear back from everyone in time"_s);
    // Only Cy is counted, since Bo has answered. That is also why the notice differs from the one
    // for a round that asked nobody.
    EXPECT_EQ(bridge.member(u"ana"_s).logged(u"grec_timeout"_s).back().at("waiting"), 1);
    EXPECT_EQ(recorder.starts, 0);
}

TEST_F(GroupRecordingTest, a_blocking_member_refuses_unasked_and_later_requests_fail_at_once)
{
    // Set before the call begins, because Cy's policy travels with its join.
    blocking.insert(u"cy"_s);
    inCall({ u"bo"_s, u"cy"_s });
    GroupCallEngine& ana = engine(u"ana"_s);
    EXPECT_TRUE(ana.recordingBlockedBy().contains(u"cy"_s)) << "its policy was announced at its join";
    // Refused on the spot from what is already known, so no round opens and Bo is not asked
    // either.
    EXPECT_FALSE(ana.requestGroupRecording());
    EXPECT_TRUE(sent(u"ana"_s, "grec_req").empty());
}

TEST_F(GroupRecordingTest, a_joiner_pauses_the_series_a_refusal_keeps_it_paused_and_a_withdrawal_ends_it)
{
    inCall({ u"bo"_s });
    GroupCallEngine& ana = engine(u"ana"_s);
    ASSERT_TRUE(ana.requestGroupRecording());
    drainEvents();
    // The second argument asks for no export. It goes out as nx in Bo's grec_ok and shows up as
    // noExportRequested() on Ana's side.
    engine(u"bo"_s).respondGroupRecording(true, true);
    drainEvents();
    // Bo was the only one asked, so his yes completes the round and the recorder starts once.
    ASSERT_EQ(recorder.starts, 1);
    EXPECT_EQ(startAccepted, std::vector<bool> { true });
    EXPECT_TRUE(ana.recording());
    EXPECT_TRUE(ana.noExportRequested());
    EXPECT_EQ(sent(u"bo"_s, "grec_ok").back().at("nx"), true);
    EXPECT_EQ(engine(u"bo"_s).recordingBy(), u"ana"_s);
    EXPECT_TRUE(engine(u"bo"_s).peerRecording());

    // Cy has not consented, so its arrival alone stops the recorder. The stop is marked as a
    // pause, which keeps the series alive, and Cy is asked without Ana doing anything.
    joins(u"cy"_s);
    EXPECT_FALSE(ana.recording());
    EXPECT_TRUE(ana.recordingPaused());
    EXPECT_EQ(ana.pausedFor(), u"cy"_s);
    EXPECT_EQ(recorder.stops, (std::vector<std::pair<bool, QString>> { { true, u"new_joiner"_s } }));
    // Compares the whole message, so an extra or missing field fails too.
    EXPECT_EQ(sent(u"ana"_s, "grec_paused").back(),
        (Json { { "kind", "grec_paused" }, { "gid", GroupBridge::kGid }, { "cid", *ana.cid() }, { "who", "cy" },
            { "why", "new_joiner" } }));
    EXPECT_TRUE(engine(u"cy"_s).consentAsked());
    EXPECT_TRUE(engine(u"bo"_s).recordingPaused());
    // The same pause from the other side: for Bo the series belongs to someone else, while Ana,
    // checked below, holds her own.
    EXPECT_TRUE(engine(u"bo"_s).recordingHeldByOther());

    // The joiner refuses: still paused, now "declined"; resuming asks again.
    engine(u"cy"_s).respondGroupRecording(false);
    drainEvents();
    EXPECT_TRUE(ana.recordingPaused());
    EXPECT_EQ(ana.pauseWhy(), u"declined"_s);
    EXPECT_FALSE(ana.recordingHeldByOther());
    // Resuming does not start the recorder, it opens a new question to Cy. Only the yes that
    // follows brings starts to 2.
    EXPECT_TRUE(ana.resumeGroupRecording());
    drainEvents();
    EXPECT_TRUE(engine(u"cy"_s).consentAsked());
    engine(u"cy"_s).respondGroupRecording(true);
    drainEvents();
    // Bo was not asked again, so his first consent still holds for the resumed series.
    EXPECT_EQ(recorder.starts, 2);
    EXPECT_TRUE(ana.recording());

    // Bo withdraws: the series ends.
    engine(u"bo"_s).withdrawGroupRecordingConsent();
    drainEvents();
    EXPECT_FALSE(ana.recording());
    EXPECT_FALSE(ana.recordingPaused());
    // false where the joiner's stop had true: a withdrawal ends the series for good, it does not
    // pause it.
    EXPECT_EQ(recorder.stops.back(), (std::pair<bool, QString> { false, u"withdrawn"_s }));
    EXPECT_FALSE(sent(u"ana"_s, "grec_off").empty());
    EXPECT_EQ(engine(u"cy"_s).recordingBy(), std::nullopt);
}

TEST_F(GroupRecordingTest, a_paused_series_without_an_answer_stays_paused_and_the_call_end_closes_it)
{
    inCall({ u"bo"_s });
    GroupCallEngine& ana = engine(u"ana"_s);
    ASSERT_TRUE(ana.requestGroupRecording());
    drainEvents();
    engine(u"bo"_s).respondGroupRecording(true);
    drainEvents();
    joins(u"cy"_s);
    // Cy's question runs on the same 30 seconds, but silence during a series leaves it paused,
    // whereas in a first round it ends the attempt.
    pass(30s);
    EXPECT_TRUE(ana.recordingPaused());
    EXPECT_EQ(ana.pauseWhy(), u"no_answer"_s);
    await(ana.leave());
    drainEvents();
    // The recorder was already stopped for the pause, yet it is told again, this time that the
    // series is over.
    EXPECT_EQ(recorder.stops.back(), (std::pair<bool, QString> { false, u"call_ended"_s }));
    EXPECT_FALSE(ana.recordingPaused());
}

TEST_F(GroupRecordingTest, when_the_only_waiting_member_leaves_the_start_is_refused_and_nothing_records)
{
    inCall({ u"bo"_s });
    GroupCallEngine& ana = engine(u"ana"_s);
    ASSERT_TRUE(ana.requestGroupRecording());
    drainEvents();
    // Bo goes without answering, so the round has nobody left to wait for and moves on to the
    // start.
    await(engine(u"bo"_s).leave());
    drainEvents();
    EXPECT_EQ(recorder.starts, 1);
    // The recorder was called once, but setGroupRecording(true) returned false with Ana alone in
    // the call, so no grec_on goes out.
    EXPECT_EQ(startAccepted, std::vector<bool> { false });
    EXPECT_FALSE(ana.recording());
    EXPECT_TRUE(sent(u"ana"_s, "grec_on").empty());
}

TEST_F(GroupRecordingTest, a_failed_recorder_is_told_to_every_member)
{
    inCall({ u"bo"_s });
    GroupCallEngine& ana = engine(u"ana"_s);
    // Replaces the callback from SetUp, so recorder.starts is not counted in this test. The
    // failure is reported from within the start call itself.
    ana.startRecording = [&ana] { ana.reportGroupRecordingFailed(u"no_storage"_s); };
    ASSERT_TRUE(ana.requestGroupRecording());
    drainEvents();
    engine(u"bo"_s).respondGroupRecording(true);
    drainEvents();
    EXPECT_FALSE(ana.recording());
    // The consent Bo gave is dropped with the failed start, so a later attempt would have to ask
    // him again.
    EXPECT_FALSE(engine(u"bo"_s).consentGiven());
    EXPECT_EQ(engine(u"bo"_s).recordingNotice(), u"Recording could not start on their device"_s);
    EXPECT_EQ(bridge.member(u"ana"_s).logged(u"grec_fail_out"_s).back().at("why"), "no_storage");
}

} // namespace velkani::test
