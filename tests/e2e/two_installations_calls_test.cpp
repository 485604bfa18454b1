// Calls between two installations on the local relay, with coturn behind
// the relay's TURN credentials, each installation on a private sound server
// with a null sink and the media engine's test sources: a video call rung
// with the callee's ringtone and the caller tune the callee announced,
// answered, sealed end to end over real GStreamer pipelines, hung up and
// logged once on each side.

#include "tests/e2e/calls_fixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

class TwoInstallationsCallsTest : public CallsTest {
protected:
    TwoInstallationsCallsTest() : CallsTest(2) { }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }
};

TEST_F(TwoInstallationsCallsTest, a_video_call_rings_with_the_chosen_sounds_flows_sealed_and_is_logged_once_each)
{
    if (HasFatalFailure() || IsSkipped())
        return;
    // B announces its caller tune, which A learns from B's profile, and
    // rings with its own ringtone for A.
    ASSERT_TRUE(settings(b(), Json { { "callerTune", "chime" } }));
    ASSERT_TRUE(eventually([&] { return loggedCount(a(), u"[profile] peer_caller_tune"_s) > 0; }))
        << "B's profile with its tune never reached A";
    ASSERT_TRUE(
        settings(b(), Json { { "contactRingtone", { { "with", account(0).toStdString() }, { "choice", "rise" } } } }));

    ASSERT_EQ(a().ask(Json { { "op", "call" }, { "with", account(1).toStdString() }, { "video", true } }), ok());
    ASSERT_TRUE(phaseBecomes(b(), "incoming")) << state(b()).dump();
    const Json ringing = state(b());
    EXPECT_EQ(ringing["ring"], "audio/ring_rise.wav") << ringing.dump();
    EXPECT_EQ(state(a())["ring"], "audio/ring_chime.wav");
    ASSERT_TRUE(eventually([&] { return !incomingNotices(b()).empty(); }, 10s)) << ringing.dump();
    EXPECT_NE(incomingNotices(b())[0]["title"], "Velkani call");
    EXPECT_EQ(incomingNotices(b())[0]["body"], "Incoming Velkani video call — tap to answer");

    ASSERT_EQ(b().ask(Json { { "op", "callAnswer" } }), ok());
    for (PeerProcess* side : { &a(), &b() }) {
        ASSERT_TRUE(phaseBecomes(*side, "active")) << state(*side).dump();
        ASSERT_TRUE(eventually([&] { return state(*side).value("connected", false); }, 30s)) << state(*side).dump();
        EXPECT_TRUE(eventually([&] { return loggedCount(*side, u"[call] media_e2ee_on"_s) > 0; }, 30s));
    }
    // Decoded frames grow on both sides, every cryptor ok.
    for (PeerProcess* side : { &a(), &b() }) {
        qint64 first = -1;
        ASSERT_TRUE(eventually([&] { return (first = videoFrames(state(*side)["media"])) > 0; }, 30s))
            << state(*side).dump();
        ASSERT_TRUE(eventually([&] { return videoFrames(state(*side)["media"]) > first + 10; }, 30s))
            << state(*side).dump();
        const Json now = state(*side);
        EXPECT_TRUE(everyCryptorOk(now)) << now.dump();
        EXPECT_FALSE(now["e2ee"].value("off", true)) << now.dump();
    }

    ASSERT_EQ(a().ask(Json { { "op", "callHangUp" } }), ok());
    EXPECT_EQ(phaseOf(a()), "idle") << "the caller is idle at once";
    const auto hungUp = std::chrono::steady_clock::now();
    ASSERT_TRUE(phaseBecomes(b(), "ended")) << state(b()).dump();
    EXPECT_EQ(state(b())["endReason"], "hangup");
    ASSERT_TRUE(phaseBecomes(b(), "idle"));
    const auto shown = std::chrono::steady_clock::now() - hungUp;
    EXPECT_GE(shown, 1800ms) << "the ended screen shows for 2.2 s";
    EXPECT_LE(shown, 4000ms);

    const auto loggedOnce = [](PeerProcess& peer, const std::string& with, bool incoming) {
        Json entry;
        const bool once = eventually([&] {
            const Json log = state(peer)["log"];
            if (log.size() != 1)
                return false;
            entry = log[0];
            return entry["peer"] == with && entry["incoming"] == incoming && entry["connected"] == true
                && entry["reason"] == "hangup" && entry["video"] == true;
        });
        EXPECT_TRUE(once) << state(peer).dump();
        return entry.value("duration", qint64(-100));
    };
    const qint64 callerSaw = loggedOnce(a(), account(1).toStdString(), false);
    const qint64 calleeSaw = loggedOnce(b(), account(0).toStdString(), true);
    EXPECT_LE(std::abs(callerSaw - calleeSaw), 1) << callerSaw << " " << calleeSaw;
    // Each side's ring is over at the relay.
    EXPECT_GE(relay().live->ringsDone().size(), 1u);
}

// The sealing holds: B's receiving side under another key than the call's
// connects, yet opens none of A's frames and refuses them all.
TEST_F(TwoInstallationsCallsTest, a_receiver_under_another_key_connects_but_decodes_no_frame)
{
    if (HasFatalFailure() || IsSkipped())
        return;
    ASSERT_EQ(b().ask(Json { { "op", "callRekeyReceiver" } }), ok());
    ASSERT_EQ(a().ask(Json { { "op", "call" }, { "with", account(1).toStdString() }, { "video", true } }), ok());
    ASSERT_TRUE(phaseBecomes(b(), "incoming")) << state(b()).dump();
    ASSERT_EQ(b().ask(Json { { "op", "callAnswer" } }), ok());
    for (PeerProcess* side : { &a(), &b() }) {
        ASSERT_TRUE(phaseBecomes(*side, "active")) << state(*side).dump();
        ASSERT_TRUE(eventually([&] { return state(*side).value("connected", false); }, 30s)) << state(*side).dump();
    }
    qint64 refused = 0;
    ASSERT_TRUE(eventually([&] { return (refused = videoFrames(state(b())["media"], "refused")) > 10; }, 30s))
        << state(b()).dump();
    ASSERT_TRUE(eventually([&] { return videoFrames(state(b())["media"], "refused") > refused; }, 30s));
    const Json received = state(b())["media"];
    EXPECT_EQ(videoFrames(received), 0) << received.dump();
    for (const Json& media : received)
        EXPECT_EQ(media["decoded"], 0) << received.dump();
    EXPECT_TRUE(eventually([&] { return videoFrames(state(a())["media"]) > 10; }, 30s)) << "B still seals for A";
    ASSERT_EQ(a().ask(Json { { "op", "callHangUp" } }), ok());
}

// Hiding either side's identity: the callee's notification reads "Velkani
// call" and its own ringtone for the caller gives way to its default; and
// noise cancellation off reaches the caller's microphone pipeline.
TEST_F(TwoInstallationsCallsTest, a_hidden_identity_titles_the_ring_velkani_call_and_rings_the_default)
{
    if (HasFatalFailure() || IsSkipped())
        return;
    ASSERT_TRUE(
        settings(b(), Json { { "contactRingtone", { { "with", account(0).toStdString() }, { "choice", "rise" } } } }));
    const auto ringFromA = [&](const char* why) {
        SCOPED_TRACE(why);
        ASSERT_EQ(a().ask(Json { { "op", "call" }, { "with", account(1).toStdString() } }), ok());
        ASSERT_TRUE(phaseBecomes(b(), "incoming")) << state(b()).dump();
        EXPECT_EQ(state(b())["ring"], "audio/ringtone.wav") << "the default ringtone";
        EXPECT_TRUE(eventually(
            [&] {
                const std::vector<Json> shown = incomingNotices(b());
                return !shown.empty() && shown.back()["title"] == "Velkani call";
            },
            10s))
            << state(b()).dump();
        ASSERT_EQ(b().ask(Json { { "op", "callDecline" } }), ok());
        ASSERT_TRUE(phaseBecomes(a(), "idle")) << state(a()).dump();
        ASSERT_TRUE(phaseBecomes(b(), "idle")) << state(b()).dump();
    };
    ASSERT_TRUE(settings(a(), Json { { "hideMyId", true } }));
    ringFromA("the caller hides itself");
    ASSERT_TRUE(settings(a(), Json { { "hideMyId", false } }));
    ASSERT_TRUE(settings(b(), Json { { "hidePeerId", true } }));
    ringFromA("the callee hides callers");

    EXPECT_EQ(state(a())["micSuppression"], nullptr) << "no call, no microphone";
    ASSERT_TRUE(settings(a(), Json { { "noiseCancel", false } }));
    ASSERT_EQ(a().ask(Json { { "op", "call" }, { "with", account(1).toStdString() } }), ok());
    EXPECT_TRUE(eventually([&] { return state(a())["micSuppression"] == false; }, 20s)) << state(a()).dump();
    ASSERT_EQ(a().ask(Json { { "op", "callHangUp" } }), ok());
}

} // namespace

} // namespace velkani::test
