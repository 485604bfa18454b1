// Recording consent between two one-to-one engines over the fakes on the
// manual clock: asking, consenting with and without the no-export choice,
// the lapse of a consent the peer's recorder never acts on, refusals and
// blocking, withdrawal and the recorder's failure.

#include "tests/calls/support/call_engine_fixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// Checks how two engines in an active call agree on a recording, with alice on a as the asker and
// bob on b as the asked. The normal path is requestRecording(), respondRecording(), the start
// callback on alice's side and then setLocalRecording(true), which tells bob that the recorder
// runs. settle() stands between the steps so that each signal arrives before the next step relies
// on it. Both sessions keep flags for the stage reached, and the tests compare these with the
// signals sent and the logs.
class CallEngineRecording : public CallEngineFixture {
protected:
    CallDevice& a = net.add(u"alice"_s, u"a"_s);
    CallDevice& b = net.add(u"bob"_s, u"b1"_s);
    // Count how often a's engine calls its recorder callbacks; no real recorder runs.
    int starts = 0;
    int stops = 0;
    // Read through the callback at the time of the question, so a test can switch it on after
    // SetUp().
    bool bBlocks = false;

    // The callbacks are in place before the call begins, and each test starts with both sides
    // active and no consent given.
    void SetUp() override
    {
        for (CallDevice* device : { &a, &b })
            device->engine->canRecord = [] { return true; };
        a.engine->startRecording = [this] { ++starts; };
        a.engine->stopRecording = [this] { ++stops; };
        b.engine->blocksRecording = [this] { return bBlocks; };
        place(a, u"bob"_s);
        answer(b);
        connect(a, b);
        ASSERT_EQ(a.engine->phase(), CallPhase::active);
        ASSERT_EQ(b.engine->phase(), CallPhase::active);
    }
    // Valid only while a has a session, so not to be used once the call is gone.
    CallSession& asker() { return *a.engine->session(); }
    CallSession& asked() { return *b.engine->session(); }
    std::vector<Json> sentByA(const char* kind) const { return net.sentBy(u"a"_s, QString::fromLatin1(kind)); }
    std::vector<Json> sentByB(const char* kind) const { return net.sentBy(u"b1"_s, QString::fromLatin1(kind)); }
    // Alice asks, Bob consents, Alice's recorder reports its start.
    void recordWithConsent(bool noExport = false)
    {
        ASSERT_TRUE(a.engine->requestRecording());
        settle();
        b.engine->respondRecording(true, noExport);
        settle();
        // The start callback merely counts, so the helper has to report the running recorder
        // itself, as a real one would.
        ASSERT_TRUE(a.engine->setLocalRecording(true));
        settle();
    }
};

} // namespace

TEST_F(CallEngineRecording, a_consented_recording_is_announced_and_stopping_it_needs_a_new_consent)
{
    // Without consent the engine refuses the report and tells the peer nothing.
    EXPECT_FALSE(a.engine->setLocalRecording(true)) << "no consent yet";
    settle();
    EXPECT_TRUE(sentByA("rec_on").empty());
    EXPECT_FALSE(asker().recording);

    ASSERT_TRUE(a.engine->requestRecording());
    settle();
    ASSERT_EQ(sentByA("rec_req").size(), 1u);
    // The number 1 offers the peer the choice to allow a recording but not its export.
    EXPECT_EQ(sentByA("rec_req")[0].at("nx"), 1);
    EXPECT_TRUE(asker().recordAskPending);
    EXPECT_FALSE(a.engine->requestRecording()) << "one request at a time";
    EXPECT_TRUE(asked().peerAsksRecording);
    EXPECT_TRUE(asked().peerOffersNoExport);

    b.engine->respondRecording(true);
    settle();
    ASSERT_EQ(sentByB("rec_ok").size(), 1u);
    EXPECT_FALSE(sentByB("rec_ok")[0].contains("nx"));
    // One consent shows on both sides: as given on bob's, as approved on alice's, where it also
    // calls the recorder once.
    EXPECT_TRUE(asked().consentGiven);
    EXPECT_TRUE(asker().recordApproved);
    EXPECT_FALSE(asker().noExport);
    EXPECT_EQ(starts, 1);

    EXPECT_TRUE(a.engine->setLocalRecording(true));
    EXPECT_TRUE(a.engine->setLocalRecording(true)) << "already on: nothing more is sent";
    settle();
    EXPECT_EQ(sentByA("rec_on").size(), 1u);
    EXPECT_TRUE(asked().peerRecording);
    // "rec_on" uses the consent up: from here on bob's session holds a running recording, not an
    // open consent.
    EXPECT_FALSE(asked().consentGiven);
    // The consent timer was cancelled by "rec_on".
    advance(25s);
    EXPECT_EQ(asked().peerRecordNote, std::nullopt);

    EXPECT_TRUE(a.engine->setLocalRecording(false));
    settle();
    EXPECT_EQ(sentByA("rec_off").size(), 1u);
    EXPECT_FALSE(asked().peerRecording);
    // Stopping also uses up the approval, which is why the next start is refused until bob is
    // asked again.
    EXPECT_FALSE(asker().recordApproved);
    EXPECT_FALSE(a.engine->setLocalRecording(true)) << "a new recording needs a new consent";
    EXPECT_TRUE(a.engine->requestRecording());
    settle();
    EXPECT_EQ(sentByA("rec_req").size(), 2u);
    for (const char* action : { "rec_req_out", "rec_approved", "rec_on", "rec_off" })
        EXPECT_FALSE(a.logged(QString::fromLatin1(action)).empty()) << action;
    for (const char* action : { "rec_req_in", "rec_allow", "peer_rec_on", "peer_rec_off" })
        EXPECT_FALSE(b.logged(QString::fromLatin1(action)).empty()) << action;
}

TEST_F(CallEngineRecording, a_no_export_consent_binds_only_a_request_that_offered_it)
{
    recordWithConsent(true);
    ASSERT_EQ(sentByB("rec_ok").size(), 1u);
    // The consent carries the boolean true, while the request and bob's log use the number 1.
    EXPECT_EQ(sentByB("rec_ok")[0].at("nx"), true);
    EXPECT_TRUE(asker().noExport);
    EXPECT_EQ(b.logged(u"rec_allow"_s).back().at("nx"), 1);

    // A request without "nx" 1 (another client's) gets a plain consent.
    a.engine->setLocalRecording(false);
    settle();
    // Put in by hand, because a's own engine would send the number 1. The boolean true does not
    // count as the offer, so bob's no-export choice below is left out of his consent.
    receive(b, u"alice"_s, signalOf(u"rec_req"_s, asker().callId, { { "nx", true } }));
    EXPECT_FALSE(asked().peerOffersNoExport);
    b.engine->respondRecording(true, true);
    settle();
    ASSERT_EQ(sentByB("rec_ok").size(), 2u);
    EXPECT_FALSE(sentByB("rec_ok")[1].contains("nx"));
    EXPECT_FALSE(b.logged(u"rec_allow"_s).back().contains("nx"));
}

TEST_F(CallEngineRecording, a_consent_without_rec_on_lapses_after_twenty_seconds_with_a_note)
{
    // The recorder is told to start but never reports back, so no "rec_on" follows the consent.
    a.engine->startRecording = [] {};
    ASSERT_TRUE(a.engine->requestRecording());
    settle();
    b.engine->respondRecording(true);
    settle();
    // At 19 s the consent still stands; the next second completes the twenty.
    advance(19s);
    EXPECT_TRUE(asked().consentGiven);
    advance(1s);
    EXPECT_FALSE(asked().consentGiven);
    EXPECT_EQ(asked().peerRecordNote, u"Recording did not start on their side"_s);
    EXPECT_EQ(b.logged(u"rec_consent_timeout"_s).size(), 1u);
    // The lapse is a matter for bob's side alone: he sees a note, and alice gets neither a refusal
    // nor a stop.
    EXPECT_TRUE(sentByB("rec_no").empty() && sentByB("rec_stop").empty()) << "nothing is sent";
}

TEST_F(CallEngineRecording, a_blocking_user_answers_unasked_and_the_asker_cannot_ask_again)
{
    bBlocks = true;
    ASSERT_TRUE(a.engine->requestRecording());
    settle();
    ASSERT_EQ(sentByB("rec_no").size(), 1u);
    EXPECT_EQ(sentByB("rec_no")[0].at("why"), "blocked");
    EXPECT_FALSE(asked().peerAsksRecording) << "the user is not asked";
    EXPECT_EQ(b.logged(u"rec_req_blocked"_s).size(), 1u);
    // A block sets both flags on the asker's side, while the plain refusal in the next test sets
    // only the declined one.
    EXPECT_TRUE(asker().peerBlocksRecording);
    EXPECT_TRUE(asker().recordDeclined);
    EXPECT_EQ(a.logged(u"rec_declined"_s).back().at("why"), "blocked");
    EXPECT_FALSE(a.engine->requestRecording());
    EXPECT_EQ(starts, 0);
}

TEST_F(CallEngineRecording, refusals_policies_withdrawals_and_failures_each_end_where_they_should)
{
    // A refusal is final for the call.
    ASSERT_TRUE(a.engine->requestRecording());
    settle();
    b.engine->respondRecording(false);
    settle();
    // The missing "why" tells a plain refusal from a block.
    EXPECT_TRUE(sentByB("rec_no")[0].is_object() && !sentByB("rec_no")[0].contains("why"));
    EXPECT_TRUE(asker().recordDeclined);
    EXPECT_FALSE(asker().peerBlocksRecording);
    EXPECT_FALSE(a.engine->requestRecording());

    // A policy of the peer marks it as blocking, and lifting it clears that.
    receive(a, u"bob"_s, signalOf(u"rec_policy"_s, asker().callId, { { "blocked", true } }));
    EXPECT_TRUE(asker().peerBlocksRecording);
    // A policy signal without "blocked" counts as lifted, so no explicit false is needed.
    receive(a, u"bob"_s, signalOf(u"rec_policy"_s, asker().callId));
    EXPECT_FALSE(asker().peerBlocksRecording);
    EXPECT_EQ(a.logged(u"rec_policy_in"_s).size(), 2u);
}

TEST_F(CallEngineRecording, a_withdrawal_stops_the_recorder_and_a_failure_shows_its_note)
{
    recordWithConsent();
    ASSERT_TRUE(asked().peerRecording);
    // A request while the peer already records is ignored.
    receive(b, u"alice"_s, signalOf(u"rec_req"_s, asker().callId, { { "nx", 1 } }));
    EXPECT_FALSE(asked().peerAsksRecording);

    b.engine->withdrawRecordingConsent();
    settle();
    EXPECT_EQ(sentByB("rec_stop").size(), 1u);
    EXPECT_FALSE(asker().recordApproved);
    // The withdrawal reaches alice's recorder through the stop callback, which only counts here.
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(a.logged(u"rec_revoked"_s).size(), 1u);
    // Reports that the recorder has stopped, which ends the first recording before a new one is
    // asked for.
    a.engine->setLocalRecording(false);
    settle();

    // The recorder cannot start: the peer drops its consent and shows why.
    ASSERT_TRUE(a.engine->requestRecording());
    settle();
    b.engine->respondRecording(true);
    settle();
    // Comes after the consent but before any "rec_on", so bob still holds an open consent with its
    // timer running.
    a.engine->reportRecordingFailed(u"no_storage"_s);
    settle();
    EXPECT_EQ(sentByA("rec_fail").size(), 1u);
    EXPECT_FALSE(asker().recordApproved);
    EXPECT_FALSE(asked().consentGiven);
    EXPECT_EQ(asked().peerRecordNote, u"Recording could not start on their device"_s);
    EXPECT_EQ(a.logged(u"rec_fail_out"_s).back().at("why"), "no_storage");
    // Goes past the 20 s lapse; a timer still running would replace the note with the one for a
    // recording that did not start.
    advance(25s);
    EXPECT_EQ(asked().peerRecordNote, u"Recording could not start on their device"_s) << "the timer was cancelled";
}

TEST_F(CallEngineRecording, the_end_of_a_recorded_call_stops_the_recorder_once)
{
    recordWithConsent();
    a.engine->hangUp();
    settle();
    // SetUp() starts the count at zero for each test, so this one stop comes from the hang-up; a
    // second call to the callback would show here as 2.
    EXPECT_EQ(stops, 1);
}

} // namespace velkani::test
