// One-to-one calls between engines over the media engine's fakes: the
// normal road, ringing times, several callee devices and the edges of
// placing, answering and ending.

#include "app/calls/call_ids.h"
#include "app/l10n/playback_arbiter.h"

#include "tests/calls/support/call_engine_fixture.h"
#include <QFile>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

// These tests run whole one-to-one calls between an alice device and one or two bob devices, all
// in one process, and check what each engine shows, sends, logs and records. A test drives an
// engine with place, answer or a direct call, lets settle deliver the queued signals, and moves
// time with advance. Signals written by hand go straight into one engine through receive, which is
// how old offers and messages from another device are produced. Each count covers what has piled
// up since the last clear, so the order of steps within a test matters.
class CallEngineCall : public CallEngineFixture {
protected:
    // Tests add a third device to the same net while using these references, so they rely on add
    // leaving earlier devices where they are.
    CallDevice& a = net.add(u"alice"_s, u"a"_s);
    CallDevice& b = net.add(u"bob"_s, u"b1"_s);
};

// Looks at the stored JSON type, because get<qint64>() would quietly cut a value such as 12.5 down
// to 12 and hide a fractional time.
bool wholeSeconds(const Json& value)
{
    return value.is_number_integer();
}

} // namespace

// The same two devices make the call twice, so the second pass also proves that the first one left
// both engines ready for a new call.
TEST_F(CallEngineCall, normal_call_rings_answers_and_ends_with_one_entry_each)
{
    // The unencrypted pass has to come first. The device logs are not cleared between passes, so
    // media_e2ee_on is expected 0 times and then once; the other way round, the entry from the
    // encrypted pass would still be counted.
    for (const bool sealed : { false, true }) {
        SCOPED_TRACE(sealed ? "media encryption allowed" : "media encryption not allowed");
        // The flag is captured by value, since the engine keeps the callback after this turn of
        // the loop has ended.
        for (CallDevice* side : { &a, &b })
            side->engine->mediaE2eeAllowed = [sealed] { return sealed; };
        net.sent.clear();
        a.recorded.clear();
        b.recorded.clear();

        place(a, u"bob"_s);
        const std::vector<Json> offers = net.sentBy(u"a"_s, u"offer"_s);
        ASSERT_EQ(offers.size(), 1u);
        const Json& offer = offers.front();
        const QString callId = qstr(offer.at("callId"));
        EXPECT_TRUE(isCallId(callId)) << callId.toStdString();
        // value with a default turns a missing key into a failed expectation, where at would
        // throw.
        EXPECT_EQ(offer.value("rs", false), true);
        EXPECT_TRUE(wholeSeconds(offer.at("ts")));
        // ts is in seconds, and an exact match is possible because time stands still until advance
        // is called.
        EXPECT_EQ(offer.at("ts").get<qint64>(), nowS());
        EXPECT_EQ(offer.contains("mk"), sealed);
        EXPECT_TRUE(offer.at("sdp").is_object());
        EXPECT_EQ(a.engine->phase(), CallPhase::outgoing);
        EXPECT_EQ(b.engine->phase(), CallPhase::incoming);
        EXPECT_TRUE(b.engine->session()->incoming);
        // The caller has no tune of the callee's to play and falls back to the plain ringback,
        // while the callee plays its own tune.
        EXPECT_EQ(a.engine->ringPlaying(), CallEngine::ringbackSource(std::nullopt));
        EXPECT_EQ(b.engine->ringPlaying(), SoundChoice::source(u"velkani"_s));

        answer(b);
        const std::vector<Json> accepting = net.sentBy(u"b1"_s, u"accepting"_s);
        const std::vector<Json> answers = net.sentBy(u"b1"_s, u"answer"_s);
        ASSERT_EQ(accepting.size(), 1u);
        ASSERT_EQ(answers.size(), 1u);
        // One answer id ties the three steps together: the callee announces it in accepting,
        // repeats it in answer, and the caller names it in answered to say whose answer it took.
        const std::string aid = accepting.front().at("aid");
        EXPECT_TRUE(isAnswerId(qstr(aid)) && aid.size() == 8);
        EXPECT_EQ(answers.front().at("aid"), aid);
        EXPECT_EQ(answers.front().value("mk", false), sealed);
        const std::vector<Json> answered = net.sentBy(u"a"_s, u"answered"_s);
        ASSERT_EQ(answered.size(), 1u);
        EXPECT_EQ(answered.front().at("aid"), aid);
        EXPECT_EQ(a.engine->phase(), CallPhase::connecting);
        EXPECT_EQ(b.engine->phase(), CallPhase::connecting);
        // Ringing stops on both sides as soon as the answer is taken, while the connection is
        // still being made.
        EXPECT_FALSE(a.engine->ringPlaying() || b.engine->ringPlaying());
        EXPECT_EQ(a.logged(u"media_e2ee_on"_s).size(), sealed ? 1u : 0u);
        EXPECT_EQ(b.logged(u"media_e2ee_on"_s).size(), sealed ? 1u : 0u);

        connect(a, b);
        EXPECT_EQ(a.engine->phase(), CallPhase::active);
        EXPECT_EQ(b.engine->phase(), CallPhase::active);
        EXPECT_EQ(a.engine->session()->e2eeOn, sealed);
        advance(5s);

        // Only the caller's own state is checked before settle. The callee cannot know of the
        // hang-up until the end signal has been delivered.
        a.engine->hangUp();
        EXPECT_EQ(a.engine->phase(), CallPhase::idle) << "the side that hangs up is idle at once";
        settle();
        EXPECT_EQ(b.engine->phase(), CallPhase::ended);
        EXPECT_EQ(b.engine->endReason(), CallEndReason::hangup);
        // The ended display lasts 2200 ms: it still stands after 2100 ms and is gone after 100 ms
        // more, taking the session with it.
        advance(2100ms);
        EXPECT_EQ(b.engine->phase(), CallPhase::ended);
        advance(100ms);
        EXPECT_EQ(b.engine->phase(), CallPhase::idle);
        EXPECT_FALSE(b.engine->session());

        for (CallDevice* side : { &a, &b }) {
            ASSERT_EQ(side->recorded.size(), 1u) << side->name.toStdString();
            EXPECT_EQ(side->recorded.front().callId, callId);
            EXPECT_EQ(side->recorded.front().reason, CallEndReason::hangup);
        }
        EXPECT_TRUE(a.pc()->closed && b.pc()->closed);
    }
}

// Each row feeds one offer to the same callee. A ringing row must be back at idle before the next
// offer comes in, and a stale one must never leave idle.
TEST_F(CallEngineCall, an_offer_rings_for_what_its_age_leaves_and_a_stale_one_never)
{
    struct Row {
        const char* name;
        // Ages are in seconds before now. Without a value the key is left out of the offer; a
        // negative age puts the stamp in the future.
        std::optional<qint64> relayAgeS;
        std::optional<qint64> callerAgeS;
        // Expected ring in seconds, none for stale.
        std::optional<qint64> ringS;
    };
    // Ring = max(10, 45 - age), the age clamped to 0..45; the relay's time
    // wins over the caller's; above 60 s the offer is stale.
    const Row rows[] = {
        { "relay 40 s", 40, std::nullopt, 10 },
        { "caller 5 s", std::nullopt, 5, 40 },
        { "unknown age", std::nullopt, std::nullopt, 45 },
        { "relay 60 s", 60, 1, 10 },
        { "relay 0 s, caller clock ahead", 0, -30, 45 },
        { "caller 20 s", std::nullopt, 20, 25 },
        { "relay 61 s though the caller says 1 s", 61, 1, std::nullopt },
        { "caller 90 s", std::nullopt, 90, std::nullopt },
    };
    // With the relay at 60 s the offer is just young enough: the age clamps to 45, 45 - 45 leaves
    // 0, and the floor gives 10 s. The caller's 1 s would have given 44, so this row also shows
    // whose time counts.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString callId = newCallId();
        Json extra = Json::object();
        // The relay's stamp is in milliseconds and the caller's ts in seconds, hence the factor of
        // 1000 here only.
        if (row.relayAgeS)
            extra["_relayAt"] = clock.nowMs() - *row.relayAgeS * 1000;
        if (row.callerAgeS)
            extra["ts"] = nowS() - *row.callerAgeS;
        b.dropped.clear();
        receive(b, u"alice"_s, offerFrom(callId, extra));
        if (!row.ringS) {
            EXPECT_EQ(b.engine->phase(), CallPhase::idle);
            ASSERT_EQ(b.dropped.size(), 1u);
            EXPECT_EQ(b.dropped.front(), std::make_pair(u"stale"_s, callId));
            // The log keeps the entries of earlier rows, so the newest one is read. Its by field
            // names the clock that decided: relay for the 61 s row, caller for the 90 s row.
            EXPECT_EQ(b.logged(u"offer_stale"_s).back().at("by"), row.relayAgeS ? "relay" : "caller");
            continue;
        }
        EXPECT_EQ(b.engine->phase(), CallPhase::incoming);
        // Stopping 1 ms short pins the limit from both sides: a 10 s ring is still incoming at
        // 9.999 s and over at 10 s.
        advance(std::chrono::seconds(*row.ringS) - 1ms);
        EXPECT_EQ(b.engine->phase(), CallPhase::incoming);
        advance(1ms);
        EXPECT_EQ(b.engine->phase(), CallPhase::ended);
        EXPECT_EQ(b.engine->endReason(), CallEndReason::noAnswer);
        // Waits out the ended display, so that the next row starts from idle.
        advance(2200ms);
        EXPECT_EQ(b.engine->phase(), CallPhase::idle);
    }
    EXPECT_TRUE(net.sent.empty()) << "ringing out sends nothing";
}

// The first answer to reach the caller wins. Its id goes out in answered, and a device holding a
// different id learns from that that it has lost.
TEST_F(CallEngineCall, the_device_that_answers_takes_the_call_and_the_others_stop)
{
    CallDevice& b2 = net.add(u"bob"_s, u"b2"_s);
    place(a, u"bob"_s);
    ASSERT_EQ(b.engine->phase(), CallPhase::incoming);
    ASSERT_EQ(b2.engine->phase(), CallPhase::incoming);

    // Both devices press answer before either hears of the other.
    auto first = b.engine->accept();
    auto second = b2.engine->accept();
    settle();
    const std::string aidX = net.sentBy(u"b1"_s, u"answer"_s).at(0).at("aid");
    const std::string aidY = net.sentBy(u"b2"_s, u"answer"_s).at(0).at("aid");
    const std::vector<Json> answered = net.sentBy(u"a"_s, u"answered"_s);
    ASSERT_EQ(answered.size(), 2u) << "one for the answer taken, one telling the late device";
    // Both answered signals carry the winner's id, even the one sent in reply to the late answer,
    // so b2 finds that its own id does not match.
    EXPECT_EQ(answered.at(0).at("aid"), aidX);
    EXPECT_EQ(answered.at(1).at("aid"), aidX);
    EXPECT_EQ(a.logged(u"answer_extra"_s).size(), 1u);
    EXPECT_EQ(b2.engine->phase(), CallPhase::idle) << "answered elsewhere shows no ended display";
    EXPECT_EQ(b2.engine->endReason(), CallEndReason::answeredElsewhere);
    EXPECT_EQ(b2.logged(u"answer_lost"_s).size(), 1u);
    EXPECT_EQ(b.engine->phase(), CallPhase::connecting);

    // What the late device sends with its own aid does not touch the call.
    const std::size_t before = a.logged(u"ctl_other_device"_s).size();
    // The earlier count is kept because b2 may already have sent candidates of its own that were
    // ignored. Only the two signals injected here are to be added.
    receive(a, u"bob"_s,
        signalOf(u"ice_batch"_s, a.engine->session()->callId,
            { { "aid", aidY },
                { "cands", Json::array({ { { "candidate", "candidate:1 1 udp 1 10.0.0.9 9 typ host" } } }) } }));
    // An end from the losing device must be held back by its aid. Going by the call id alone, it
    // would hang up the call that b has just taken.
    receive(a, u"bob"_s, signalOf(u"end"_s, a.engine->session()->callId, { { "reason", "hangup" }, { "aid", aidY } }));
    EXPECT_EQ(a.engine->phase(), CallPhase::connecting);
    const std::vector<Json> ignored = a.logged(u"ctl_other_device"_s);
    ASSERT_EQ(ignored.size(), before + 2);
    EXPECT_EQ(ignored.at(before).at("kind"), "ice_batch");
    EXPECT_EQ(ignored.at(before + 1).at("kind"), "end");
    // The ignored batch must not reach the connection either, where it would offer a path to the
    // wrong device.
    EXPECT_TRUE(a.pc()->addedCandidates.empty());

    connect(a, b);
    EXPECT_EQ(a.engine->phase(), CallPhase::active);
    EXPECT_EQ(b.engine->phase(), CallPhase::active);
}

// A decline by one device is final for all of them, unlike an answer, which leaves one device in
// the call.
TEST_F(CallEngineCall, one_device_declining_ends_the_ring_everywhere_as_declined)
{
    CallDevice& b2 = net.add(u"bob"_s, u"b2"_s);
    place(a, u"bob"_s);
    b.engine->reject();
    EXPECT_EQ(b.engine->phase(), CallPhase::idle) << "an own decline returns to idle at once";
    settle();
    // The caller sends an end of its own with the declined reason, and the callee's other device
    // stops with that same reason.
    EXPECT_EQ(net.sentBy(u"a"_s, u"end"_s).at(0).at("reason"), "declined");
    EXPECT_EQ(a.engine->phase(), CallPhase::ended);
    EXPECT_EQ(a.engine->endReason(), CallEndReason::declined);
    // Only the caller gets the ended display here; both callee devices are idle straight away.
    EXPECT_EQ(b2.engine->phase(), CallPhase::idle);
    EXPECT_EQ(b2.engine->endReason(), CallEndReason::declined);
    for (CallDevice* side : { &a, &b, &b2 }) {
        ASSERT_EQ(side->recorded.size(), 1u) << side->name.toStdString();
        EXPECT_EQ(side->recorded.front().reason, CallEndReason::declined);
    }
}

// Covers the two limits on the caller's wait: 45 s with no reaction, and 30 s counted afresh from
// an accepting signal.
TEST_F(CallEngineCall, unanswered_calls_end_on_both_sides_and_accepting_buys_thirty_seconds)
{
    place(a, u"bob"_s);
    advance(45s);
    EXPECT_EQ(a.engine->endReason(), CallEndReason::noAnswer);
    // The reason on the wire is timeout, while both engines report noAnswer locally.
    EXPECT_EQ(net.sentBy(u"a"_s, u"end"_s).at(0).at("reason"), "timeout");
    EXPECT_EQ(b.engine->endReason(), CallEndReason::noAnswer);
    // Must be longer than the 2200 ms ended display, because a call placed during it is ignored.
    advance(3s);

    // The callee takes its time to get media ready after pressing answer.
    place(a, u"bob"_s);
    advance(40s);
    const QString callId = a.engine->session()->callId;
    // The signal is written by hand with a made-up aid, so b never really answers. It arrives at
    // 40 s and moves the caller's limit from 45 s to 70 s: still outgoing at 69 s, ended at 70 s.
    receive(a, u"bob"_s, signalOf(u"accepting"_s, callId, { { "aid", "0a0b0c0d" } }));
    advance(29s);
    EXPECT_EQ(a.engine->phase(), CallPhase::outgoing);
    advance(1s);
    EXPECT_EQ(a.engine->endReason(), CallEndReason::noAnswer);
}

TEST_F(CallEngineCall, placing_answering_and_ending_twice_do_nothing_more)
{
    place(a, u"bob"_s);
    auto first = b.engine->accept();
    // The second accept comes before settle, while the first may still be under way, so it has to
    // be turned away by state that the first one sets at once.
    auto second = b.engine->accept();
    settle();
    EXPECT_EQ(net.sentBy(u"b1"_s, u"answer"_s).size(), 1u);
    EXPECT_EQ(b.logged(u"accept"_s).size(), 1u);

    // Hanging up before connecting shows the ended display.
    b.engine->hangUp();
    // Before the connection is up, the side that hangs up gets the ended display too; in an active
    // call it goes straight to idle.
    EXPECT_EQ(b.engine->phase(), CallPhase::ended);
    settle();
    EXPECT_EQ(a.engine->phase(), CallPhase::ended);
    // A second teardown of the same call writes no second entry.
    a.engine->shutdown();
    settle();
    EXPECT_EQ(a.recorded.size(), 1u);

    const QString ended = b.engine->session()->callId;
    // The ended session still occupies the engine, so placing leaves its call id in place and
    // sends no offer.
    place(b, u"alice"_s);
    EXPECT_EQ(b.engine->session()->callId, ended) << "no call is placed during the ended display";
    EXPECT_TRUE(net.sentBy(u"b1"_s, u"offer"_s).empty());
    receive(b, u"alice"_s, offerFrom(newCallId(), { { "ts", nowS() } }));
    EXPECT_EQ(b.engine->phase(), CallPhase::incoming) << "a fresh offer rings through the ended display";
    EXPECT_FALSE(b.engine->endReason());
    // Runs past the 2200 ms of the old call's display. Were that timer still armed, it would now
    // throw the new ring back to idle.
    advance(3s);
    EXPECT_EQ(b.engine->phase(), CallPhase::incoming);
}

// The failure comes before an offer exists, yet the call still goes through the ended display and
// sends an end with the reason failed.
TEST_F(CallEngineCall, a_microphone_that_cannot_open_fails_the_call)
{
    a.fakes->fakeDevices.failUserMedia = true;
    place(a, u"bob"_s);
    EXPECT_EQ(a.engine->phase(), CallPhase::ended);
    EXPECT_EQ(a.engine->endReason(), CallEndReason::failed);
    EXPECT_EQ(a.logged(u"call_offer_fail"_s).size(), 1u);
    EXPECT_EQ(net.sentBy(u"a"_s, u"end"_s).at(0).at("reason"), "failed");
    EXPECT_TRUE(net.sentBy(u"a"_s, u"offer"_s).empty());
    advance(2199ms);
    EXPECT_EQ(a.engine->phase(), CallPhase::ended);
    advance(1ms);
    EXPECT_EQ(a.engine->phase(), CallPhase::idle);
    // Goes well past the 45 s ring limit; a timer left behind by the failed call would send a
    // second end.
    advance(60s);
    EXPECT_EQ(net.sentBy(u"a"_s, u"end"_s).size(), 1u) << "no no-answer timer was left armed";
}

TEST_F(CallEngineCall, media_constraints_follow_the_call_kind)
{
    place(a, u"bob"_s, true);
    answer(b);
    // Index 0 is this device's first request. The voice call further down adds index 1, so the two
    // calls are told apart by position.
    const Json& video = a.fakes->fakeDevices.userMediaAsked.at(0);
    EXPECT_EQ(video.at("audio").at("noiseSuppression"), true);
    EXPECT_EQ(video.at("video").at("width").at("ideal"), 1280);
    EXPECT_EQ(video.at("video").at("facingMode"), "user");
    EXPECT_TRUE(a.engine->session()->speakerOn);
    EXPECT_TRUE(a.engine->localRenderer() && a.engine->localVideoTrack());
    EXPECT_EQ(b.fakes->fakeDevices.userMediaAsked.at(0).at("video").at("height").at("ideal"), 720);
    a.engine->hangUp();
    settle();
    // The caller is idle already, but the callee shows the ended display for 2200 ms, and the next
    // call should find it free.
    advance(3s);
    place(a, u"bob"_s);
    // A voice call asks with video set to false and does not leave the key out.
    EXPECT_EQ(a.fakes->fakeDevices.userMediaAsked.at(1).at("video"), false);
    EXPECT_FALSE(a.engine->session()->speakerOn);
    EXPECT_FALSE(a.engine->localRenderer());
}

TEST_F(CallEngineCall, placing_and_answering_stop_other_playback)
{
    // The loop is a sequence as well: alice has to place the call before bob can answer it.
    // Playback is claimed again just before each step, so each stop is put down to that step
    // alone.
    for (CallDevice* side : { &a, &b }) {
        bool stopped = false;
        PlaybackArbiter::instance().claim("voice", &stopped, [&stopped] { stopped = true; });
        if (side == &a)
            place(a, u"bob"_s);
        else
            answer(b);
        EXPECT_TRUE(stopped) << side->name.toStdString();
    }
}

// Needs no engine or fixture, since it calls only static functions. It guards against a tune name
// that leads to no bundled file, which would leave a call silent.
TEST(CallRings, every_tune_and_the_ringback_are_bundled)
{
    struct Row {
        std::optional<QString> ringback;
        const char* asset;
    };
    const Row rows[] = {
        { std::nullopt, "audio/ringback.wav" },
        { u"pulse"_s, "audio/ring_pulse.wav" },
        { u"velkani"_s, "audio/ringtone.wav" },
        { u"file:/home/me/tune.wav|Tune"_s, "audio/ringback.wav" },
        { u"phone"_s, "audio/ringback.wav" },
    };
    // Only a known tune changes the ringback. A file choice or the name phone falls back to the
    // plain tone, as no choice at all does.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.asset);
        const SoundSource source = CallEngine::ringbackSource(row.ringback);
        // The parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        EXPECT_EQ(source, (SoundSource { SoundSource::Kind::asset, QString::fromLatin1(row.asset) }));
    }
    for (const char* tune : { "velkani", "pulse", "chime", "rise", "ripple", "unknown" }) {
        SCOPED_TRACE(tune);
        const QUrl url = CallRingPlayer::urlOf(SoundChoice::source(QString::fromLatin1(tune)));
        // Putting a colon before the path turns the resource URL into the form QFile opens, so
        // qrc:/x is looked up as :/x. An unknown tune must lead to an existing file too.
        EXPECT_TRUE(QFile::exists(u":"_s + url.path())) << url.toString().toStdString();
    }
    EXPECT_TRUE(QFile::exists(u":"_s + CallRingPlayer::urlOf(CallEngine::ringbackSource(std::nullopt)).path()));
    // A file choice holds the path and a label split by a bar; only the path may end up in the
    // URL.
    EXPECT_EQ(CallRingPlayer::urlOf(SoundChoice::source(u"file:/home/me/tune.wav|Tune"_s)),
        QUrl::fromLocalFile(u"/home/me/tune.wav"_s));
}

} // namespace velkani::test
