// The sounds and settings of calls and the call screens' marks over a whole
// settings load and the real call engine: what an incoming call rings with
// and what a placed call plays as its ringback, the saved settings, and the
// counts and names the window's call pills read.

#include "app/calls/call_engine.h"
#include "app/calls/call_ids.h"
#include "app/models/sound_choice.h"
#include "app/state/calls/calls_family.h"
#include "tests/state/notifications_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;
using velkani::test::await;

namespace velkani {
namespace {

// Fixture that loads the state before each test, so a test changes a setting through sounds() and
// then hears its effect in the engine. The two ring helpers bring the engine back to idle before
// they return, which lets a test call them several times in a row.
class CallSoundsTest : public test::NotificationsTest {
protected:
    void SetUp() override
    {
        // Both variables are set before the base fixture and load(), so whatever reads them while
        // the state is built finds them.
        qputenv("VELKANI_MEDIA_SOURCES", "test");
        qputenv("VELKANI_CALL_FALLBACK_STUN", "");
        NotificationsTest::SetUp();
        load();
    }
    void TearDown() override
    {
        // The check covers a test that ends without a loaded state. The engine is shut down while
        // the state still exists, and draining lets the events this queues run before the base
        // fixture takes things apart.
        if (m_state) {
            m_state->callEngine().shutdown();
            test::drainEvents();
        }
        NotificationsTest::TearDown();
    }
    CallSounds& sounds() { return m_state->calls().sounds(); }
    CallScreens& screens() { return m_state->calls().screens(); }
    CallEngine& engine() { return m_state->callEngine(); }

    // What an offer from `from` rings with, the caller showing itself or
    // not; the ring is declined after.
    std::optional<SoundSource> ringOf(const QString& from, bool show)
    {
        // Each offer has a new call id and the present time as its relay time, so it counts as a
        // fresh call and not as a repeat of the last one.
        engine().handleCtl(from,
            Json { { "op", "call" }, { "kind", "offer" }, { "callId", newCallId().toStdString() },
                { "sdp", { { "type", "offer" }, { "sdp", "v=0" } } }, { "show", show },
                { "_relayAt", Clock::instance().nowMs() } });
        EXPECT_TRUE(test::waitUntil([&] { return engine().phase() == CallPhase::incoming; }));
        // Read while the call is still ringing, because the reject() below ends it.
        const std::optional<SoundSource> ring = engine().ringPlaying();
        engine().reject();
        EXPECT_TRUE(test::waitUntil([&] { return engine().phase() == CallPhase::idle; }));
        settle();
        return ring;
    }
    // What calling `peer` plays until they answer; ended after.
    std::optional<SoundSource> ringbackOf(const QString& peer)
    {
        await(engine().startCall(peer, false));
        // Taken once startCall() has finished and before hangUp(), the span in which the peer has
        // not answered.
        const std::optional<SoundSource> ringback = engine().ringPlaying();
        engine().hangUp();
        // Past the ended call's screen.
        m_clock.advance(std::chrono::seconds(5));
        EXPECT_TRUE(test::waitUntil([&] { return engine().phase() == CallPhase::idle; }));
        settle();
        return ringback;
    }
    // Resolves a choice to its source, so tests compare what is played and not the stored word.
    static SoundSource tone(const QString& choice) { return SoundChoice::source(choice); }
};

TEST_F(CallSoundsTest, a_contacts_ringtone_rings_only_while_both_identities_show_and_default_removes_it)
{
    await(sounds().setContactRingtone(kAlice, u"chime"_s));
    EXPECT_EQ(stored(u"velkani.contact_ringtones"_s), uR"({"acct-alice-0001":"chime"})"_s);
    EXPECT_EQ(ringOf(kAlice, true), tone(u"chime"_s));
    EXPECT_EQ(ringOf(kAlice, false), tone(u"velkani"_s)) << "the caller hides itself";
    EXPECT_EQ(ringOf(kBob, true), tone(u"velkani"_s)) << "no ringtone of their own";

    await(sounds().setCallHidePeerIdentity(true));
    EXPECT_EQ(stored(u"velkani.call_hide_peer_id"_s), u"1"_s);
    EXPECT_EQ(count(u"call"_s, u"hide_peer_id_on"), 1u);
    // Alice shows herself and her chime is still stored, yet the user's own setting is enough to
    // bring the default. Switching it off brings the chime back without setting it again.
    EXPECT_EQ(ringOf(kAlice, true), tone(u"velkani"_s));
    await(sounds().setCallHidePeerIdentity(false));
    EXPECT_EQ(count(u"call"_s, u"hide_peer_id_off"), 1u);
    EXPECT_EQ(ringOf(kAlice, true), tone(u"chime"_s));

    // The word default is never stored as a contact's choice: it takes the entry out, and the
    // saved map becomes an empty object.
    await(sounds().setContactRingtone(kAlice, u"default"_s));
    EXPECT_TRUE(m_state->settings().sounds.contactRingtones.empty());
    EXPECT_EQ(stored(u"velkani.contact_ringtones"_s), u"{}"_s);
    EXPECT_EQ(ringOf(kAlice, true), tone(u"velkani"_s));
}

TEST_F(CallSoundsTest, a_stored_ringtone_that_is_no_valid_choice_rings_the_default_and_an_invalid_default_is_ignored)
{
    // A contact's choice is not checked when it is set. It falls back to the default only when the
    // call rings.
    await(sounds().setContactRingtone(kAlice, u"sys:|Nothing"_s));
    EXPECT_EQ(m_state->settings().sounds.contactRingtones.at(kAlice), u"sys:|Nothing"_s) << "stored as given";
    EXPECT_EQ(ringOf(kAlice, true), tone(u"velkani"_s));

    // The user's own ringtone is checked when it is set: these three leave the default in place,
    // and nothing is written to the store.
    for (const QString& invalid : { u"file:|Song"_s, u"bells"_s, QString() }) {
        await(sounds().setRingtone(invalid));
        EXPECT_EQ(m_state->settings().sounds.ringtone, u"velkani"_s) << invalid.toStdString();
    }
    EXPECT_EQ(stored(u"velkani.ringtone"_s), std::nullopt);
    await(sounds().setRingtone(u"ripple"_s));
    EXPECT_EQ(stored(u"velkani.ringtone"_s), u"ripple"_s);
    // Bob has no ringtone of his own, so he gets the new default.
    EXPECT_EQ(ringOf(kBob, true), tone(u"ripple"_s));
}

TEST_F(CallSoundsTest, my_caller_tune_is_saved_and_logged_only_when_it_changes)
{
    await(sounds().setMyCallerTune(u"default"_s));
    EXPECT_EQ(count(u"profile"_s, u"caller_tune"), 0u) << "none was set";
    await(sounds().setMyCallerTune(u"file:/tmp/x.wav|X"_s));
    EXPECT_EQ(m_state->settings().sounds.callerTune, std::nullopt) << "only a built-in tone";

    await(sounds().setMyCallerTune(u"pulse"_s));
    await(sounds().setMyCallerTune(u"pulse"_s));
    EXPECT_EQ(stored(u"velkani.caller_tune"_s), u"pulse"_s);
    await(sounds().setMyCallerTune(u"default"_s));
    EXPECT_EQ(stored(u"velkani.caller_tune"_s), std::nullopt);
    // The whole list is compared, so it also shows that the refused file and the second pulse
    // logged nothing. Going back to the default is logged under the name ringback.
    EXPECT_EQ(logged(u"profile"_s, u"caller_tune"),
        (std::vector<std::string> { R"({"tune":"pulse"})", R"({"tune":"ringback"})" }));
}

TEST_F(CallSoundsTest, a_peers_announced_tune_is_the_ringback_until_an_empty_one_removes_it)
{
    // The announced name is trimmed: the padded form plays as rise, and the plain form below
    // counts as the same tune.
    sounds()._learnCallerTune(kBob, u" rise "_s);
    EXPECT_EQ(ringbackOf(kBob), tone(u"rise"_s));
    sounds()._learnCallerTune(kBob, u"rise"_s);
    EXPECT_EQ(count(u"profile"_s, u"peer_caller_tune"), 1u) << "already known";
    settle();
    EXPECT_EQ(stored(u"velkani.peer_caller_tunes"_s), uR"({"acct-bob-0002":"rise"})"_s);

    sounds()._learnCallerTune(kBob, std::nullopt);
    EXPECT_EQ(sounds()._ringbackFor(kBob), u"rise"_s) << "a profile without a tune changes nothing";
    // An empty tune differs from no tune at all: none keeps rise, while empty removes it and the
    // built-in ringback asset plays again.
    sounds()._learnCallerTune(kBob, QString());
    EXPECT_EQ(ringbackOf(kBob), (SoundSource { SoundSource::Kind::asset, u"audio/ringback.wav"_s }));
    sounds()._learnCallerTune(kBob, u"unknown"_s);
    // The two events are the first learning of rise and its removal; the unknown name adds no
    // third.
    EXPECT_EQ(count(u"profile"_s, u"peer_caller_tune"), 2u) << "nothing left to remove";
}

TEST_F(CallSoundsTest, hiding_my_identity_and_noise_cancellation_are_saved_and_reach_the_engine)
{
    await(sounds().setCallHideMyIdentity(true));
    EXPECT_EQ(stored(u"velkani.call_hide_my_id"_s), u"1"_s);
    EXPECT_EQ(count(u"call"_s, u"hide_my_id_on"), 1u);
    await(engine().startCall(kBob, false));
    // Asserted, because the next line reads through the session.
    ASSERT_TRUE(engine().session());
    EXPECT_FALSE(engine().session()->show);
    engine().shutdown();

    await(sounds().setNoiseCancellation(false));
    EXPECT_EQ(stored(u"velkani.noise_cancel"_s), u"0"_s);
    EXPECT_FALSE(m_state->settings().calls.noiseCancel);
}

TEST_F(CallSoundsTest, group_call_screens_are_counted_within_zero_and_ninety_nine_and_name_the_group)
{
    screens().groupCallScreenMounted(false);
    EXPECT_EQ(m_state->values().groupCallScreens, 0);
    // The count is held at 99, so the last two of these 101 mounts change nothing.
    for (int i = 0; i < 101; ++i)
        screens().groupCallScreenMounted(true);
    EXPECT_EQ(m_state->values().groupCallScreens, 99);

    screens().minimizeGroupCall();
    EXPECT_EQ(count(u"gcall"_s, u"minimized"), 0u) << "no group call is active";
    EXPECT_EQ(screens().groupCallName(), u"Group"_s);

    screens().setCallMinimized(true);
    screens().setCallMinimized(true);
    screens().setCallMinimized(false);
    // Three calls give two events, since the repeated minimise changes nothing.
    EXPECT_EQ(
        logged(u"call"_s, u"surface"), (std::vector<std::string> { R"({"e":"minimize"})", R"({"e":"restore"})" }));
}

} // namespace
} // namespace velkani
