// The in-call controls of two one-to-one call engines over real webrtcbin
// connections on 127.0.0.1, with test sources, the private sound server and
// an Xvfb display to share: the screen share in voice and video calls,
// switching a voice call to video, and muting.

#include "tests/calls/support/engine_loopback.h"
#include "tests/e2e/virtual_display.h"
#include "tests/support/await.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QImage>
#include <QScopeGuard>
#include <QVideoSink>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// Checks what the far side really sees and hears when a call's controls are used, with live media
// between alice and bob. A test brings up a voice or video call with callUntilActive, works
// alice's engine and then polls bob's renderer, session or receive statistics until the effect
// shows or a limit in milliseconds runs out. Frame width tells the pictures apart: 1024 is the
// shared display, 1280 the camera. The number of cryptors serves as evidence of sealing, since it
// has to grow when video joins a sealed voice call.
class CallEngineShare : public EngineLoopbackTest {
protected:
    // Frames the renderer shows from now on, of that width.
    void waitForFramesOfWidth(CallDevice& side, int width)
    {
        // There may be no renderer yet while this polls, so the condition tests for one first and
        // the failure message prints -1 in place of a width.
        VELKANI_WAIT_TRUE_FOR(side.engine->remoteRenderer() && side.engine->remoteRenderer()->width() == width, 20'000)
            << (side.engine->remoteRenderer() ? side.engine->remoteRenderer()->width() : -1) << " "
            << inboundOf(side, "video").dump();
        // A matching width could stem from a single frame that then froze. Going past seen + 5
        // takes six more frames, after which the width is checked once more.
        const quint64 seen = side.engine->remoteRenderer()->framesRendered();
        VELKANI_WAIT_TRUE_FOR(side.engine->remoteRenderer()->framesRendered() > seen + 5, 20'000);
        EXPECT_EQ(side.engine->remoteRenderer()->width(), width);
    }
    static std::size_t cryptorsOf(CallDevice& side)
    {
        const MediaE2ee* e2ee = side.engine->mediaE2ee();
        // No encryption object counts as zero cryptors, so tests can compare counts without a null
        // check.
        return e2ee ? e2ee->backend().cryptors().size() : 0;
    }
    // With no audio report the level reads as 0.0, the same as silence, so a test must first hear
    // sound before it can conclude anything from a low level.
    double heardLevel(CallDevice& side) { return inboundOf(side, "audio").value("audioLevel", 0.0); }
    // Returns the first inbound report of that kind, or an empty object when there is no
    // connection or no such report. Statistics are gathered anew on every call, so it can be
    // polled; read the fields through value() with a default.
    Json inboundOf(CallDevice& side, const std::string& kind)
    {
        const PeerConnectionPtr pc = side.engine->peerConnection();
        if (!pc)
            return Json::object();
        for (const StatsReport& report : await(pc->stats())) {
            if (report.type == u"inbound-rtp"_s && report.values.value("kind", std::string()) == kind)
                return report.values;
        }
        return Json::object();
    }
};

} // namespace

TEST_F(CallEngineShare, a_screen_shared_in_a_voice_call_shows_on_the_peer_and_comes_back_without_an_offer)
{
    // Must stay declared before endCapture: locals are destroyed in reverse order, so the guard
    // ends the calls while the display is still there, also when an assertion leaves the test
    // early.
    VirtualDisplay display(QSize(1024, 768));
    if (!display.missing().isEmpty())
        VELKANI_SKIP_OR_FAIL(display.missing().toStdString());
    // The capture ends before the display does: Xlib ends a process whose
    // display went away.
    const auto endCapture = qScopeGuard([this] { endCalls(); });
    callUntilActive(false);
    ASSERT_TRUE(alice->engine->session()->e2eeOn);
    // Baseline from the voice call; sharing the screen has to raise it, which shows that the new
    // video is sealed as well.
    const std::size_t sealedBefore = cryptorsOf(*alice);

    EXPECT_EQ(await(alice->engine->startScreenShare()), std::nullopt);
    // The voice call has no video to reuse, so the first share needs one offer and answer of its
    // own.
    EXPECT_EQ(net.sentBy(u"a"_s, u"sreoffer"_s).size(), 1u);
    VELKANI_WAIT_TRUE_FOR(net.sentBy(u"b1"_s, u"sreanswer"_s).size() == 1u, 20'000);
    EXPECT_GT(cryptorsOf(*alice), sealedBefore);
    EXPECT_TRUE(bob->engine->session()->peerSharingScreen);
    QVideoSink sink;
    VELKANI_WAIT_TRUE_FOR(bob->engine->remoteRenderer() && bob->engine->remoteRenderer()->source(), 20'000);
    bob->engine->remoteRenderer()->addVideoSink(&sink);
    waitForFramesOfWidth(*bob, 1024);
    EXPECT_EQ(bob->engine->remoteRenderer()->height(), 768);
    // Read only after frames of the screen's width have gone by, so the sink holds the shared
    // picture and not an earlier one.
    const QImage shown = sink.videoFrame().toImage();
    EXPECT_EQ(shown.size(), QSize(1024, 768));
    // Leaves the picture in the working directory for a look by eye; whether saving worked is not
    // checked.
    shown.save(QDir::current().filePath(u"shared_screen_at_the_peer.png"_s));

    VELKANI_WAIT_TRUE_FOR(!alice->logged(u"screen_live"_s).empty(), 20'000);
    EXPECT_TRUE(alice->engine->session()->screenLive);
    // The value is in whole seconds and a quick start gives 0, so only a negative one fails.
    EXPECT_GE(alice->logged(u"screen_live"_s).at(0).at("after_s").get<int>(), 0);
    EXPECT_EQ(net.sentBy(u"a"_s, u"screen_on"_s).size(), 1u);

    await(alice->engine->stopScreenShare());
    EXPECT_EQ(net.sentBy(u"a"_s, u"screen_off"_s).size(), 1u);
    VELKANI_WAIT_TRUE_FOR(!bob->engine->session()->peerSharingScreen, 10'000);
    // Stopping the share leaves its sender on the connection without a track. The loop finds the
    // sender by that, so the second share can be seen to fill this same one.
    SenderPtr screenSender;
    for (const SenderPtr& sender : alice->engine->peerConnection()->senders()) {
        if (!sender->track())
            screenSender = sender;
    }
    ASSERT_TRUE(screenSender) << "the screen's sender went away";

    EXPECT_EQ(await(alice->engine->startScreenShare()), std::nullopt);
    // Still one over the whole test: the second share went out on the existing sender and made no
    // new offer.
    EXPECT_EQ(net.sentBy(u"a"_s, u"sreoffer"_s).size(), 1u);
    ASSERT_TRUE(screenSender->track());
    EXPECT_EQ(screenSender->track()->label(), u"Screen"_s);
    const quint64 seen = bob->engine->remoteRenderer()->framesRendered();
    VELKANI_WAIT_TRUE_FOR(bob->engine->remoteRenderer()->framesRendered() > seen + 5, 20'000);
    // The peer was told screen_off in between, so the second share has to announce itself again,
    // which makes two.
    VELKANI_WAIT_TRUE_FOR(net.sentBy(u"a"_s, u"screen_on"_s).size() == 2u, 20'000);
}

TEST_F(CallEngineShare, a_screen_in_a_video_call_replaces_the_camera_until_the_share_stops)
{
    VirtualDisplay display(QSize(1024, 768));
    if (!display.missing().isEmpty())
        VELKANI_SKIP_OR_FAIL(display.missing().toStdString());
    // The capture ends before the display does: Xlib ends a process whose
    // display went away.
    const auto endCapture = qScopeGuard([this] { endCalls(); });
    callUntilActive(true);
    // The camera must be seen first, so that the later change to 1024 can only come from the
    // share.
    waitForFramesOfWidth(*bob, 1280);

    EXPECT_EQ(await(alice->engine->startScreenShare()), std::nullopt);
    waitForFramesOfWidth(*bob, 1024);
    VELKANI_WAIT_TRUE_FOR(bob->engine->session()->peerSharingScreen, 20'000);
    // The width went from 1280 to 1024 without an offer, so the screen travels over the video the
    // call had already agreed on.
    EXPECT_TRUE(net.sentBy(u"a"_s, u"sreoffer"_s).empty());

    await(alice->engine->stopScreenShare());
    waitForFramesOfWidth(*bob, 1280);
    // The label confirms that the camera source itself is back, which the width alone would not
    // prove.
    EXPECT_EQ(alice->engine->localVideoTrack()->label(), u"Test pattern"_s);
    EXPECT_TRUE(net.sentBy(u"a"_s, u"sreoffer"_s).empty());
}

TEST_F(CallEngineShare, switching_to_video_seals_both_cameras_and_shows_them)
{
    callUntilActive(false);
    // Both counts are taken during the voice call, because the upgrade adds video in both
    // directions and must add cryptors on either side.
    const std::size_t sealedA = cryptorsOf(*alice);
    const std::size_t sealedB = cryptorsOf(*bob);
    ASSERT_GT(sealedA, 0u);

    // Asking alone switches nothing: bob's engine first shows the question, and his acceptance
    // sets off the exchange, in which alice, who asked, is the offerer.
    alice->engine->requestVideoUpgrade();
    VELKANI_WAIT_TRUE_FOR(bob->engine->peerAskedVideo(), 10'000);
    await(bob->engine->respondVideoUpgrade(true));
    VELKANI_WAIT_TRUE_FOR(!alice->logged(u"upgraded_video"_s).empty(), 20'000);
    EXPECT_EQ(alice->logged(u"upgraded_video"_s).at(0).at("role"), "offerer");
    // Read without a wait of its own, so it relies on bob having logged his part by the time alice
    // has logged hers.
    EXPECT_EQ(bob->logged(u"upgraded_video"_s).at(0).at("role"), "answerer");
    for (CallDevice* side : { alice, bob }) {
        SCOPED_TRACE(side->name.toStdString());
        EXPECT_TRUE(side->engine->session()->video);
        EXPECT_TRUE(side->engine->session()->cameraOn);
        EXPECT_TRUE(side->engine->session()->e2eeOn);
        waitForFramesOfWidth(*side, 1280);
        ASSERT_TRUE(side->engine->localRenderer());
        // One's own preview has to move too, not just the picture received from the peer.
        VELKANI_WAIT_TRUE_FOR(side->engine->localRenderer()->framesRendered() > 5, 20'000);
    }
    EXPECT_GT(cryptorsOf(*alice), sealedA);
    EXPECT_GT(cryptorsOf(*bob), sealedB);
    EXPECT_TRUE(net.sentBy(u"a"_s, u"mk_off"_s).empty() && net.sentBy(u"b1"_s, u"mk_off"_s).empty());

    // The camera's state reaches the peer.
    alice->engine->toggleVideo();
    VELKANI_WAIT_TRUE_FOR(!bob->engine->session()->peerCameraOn, 10'000);
}

TEST_F(CallEngineShare, muting_silences_what_the_peer_hears_until_unmuted)
{
    callUntilActive(false);
    // The sound has to be heard before muting, or the silence afterwards would prove nothing.
    VELKANI_WAIT_TRUE_FOR(heardLevel(*bob) > 0.01, 20'000) << inboundOf(*bob, "audio").dump();
    alice->engine->toggleMute();
    EXPECT_TRUE(alice->engine->session()->muted);
    // Silence is below 0.001 and sound above 0.01; a level between the two satisfies neither wait,
    // so a merely quieter sound does not pass as muted.
    VELKANI_WAIT_TRUE_FOR(heardLevel(*bob) < 0.001, 20'000) << heardLevel(*bob);
    alice->engine->toggleMute();
    VELKANI_WAIT_TRUE_FOR(heardLevel(*bob) > 0.01, 20'000) << heardLevel(*bob);
}

} // namespace velkani::test
