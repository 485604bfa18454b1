// The in-call controls of one-to-one calls over the media engine's fakes:
// the screen share's refusals and its frame watch, switching to video,
// the camera and microphone, and the audio outputs.

#include "app/calls/media/desktop_screen_source.h"
#include "tests/calls/support/call_engine_fixture.h"
#include "tests/support/await.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

// These tests bring two engines into a call and then work the controls, checking the session, the
// signals sent and the log after each step. activeCall is the usual way in, and offerScreens and
// share build on it for screen sharing. The fakes stand in for hardware: scripted sources, devices
// and statistics decide what an engine finds, and lists of past requests show what it asked for.
// Signals and log entries pile up over a test, so a count that stays the same proves that a step
// sent or logged nothing new.
class CallEngineControls : public CallEngineFixture {
protected:
    CallDevice& a = net.add(u"alice"_s, u"a"_s);
    CallDevice& b = net.add(u"bob"_s, u"b1"_s);

    // The order is fixed: the answer needs a ringing offer, and connect needs both connections to
    // exist. A failed ASSERT here leaves only this helper, so the calling test would carry on.
    void activeCall(bool video = false)
    {
        place(a, u"bob"_s, video);
        answer(b);
        connect(a, b);
        ASSERT_EQ(a.engine->phase(), CallPhase::active);
        ASSERT_EQ(b.engine->phase(), CallPhase::active);
    }
    // The window is listed first, so code that just took the first source would pick w1. Only a
    // choice by kind arrives at s1.
    void offerScreens(CallDevice& device)
    {
        device.fakes->fakeDevices.scriptedSources = { { u"w1"_s, u"Editor"_s, DesktopSourceKind::window },
            { u"s1"_s, u"Left"_s, DesktopSourceKind::screen }, { u"s2"_s, u"Right"_s, DesktopSourceKind::screen } };
    }
    // Gives back nothing on success and otherwise the sentence shown to the user. Settling before
    // the return means the other side has already heard of the share.
    std::optional<QString> share(CallDevice& device)
    {
        std::optional<QString> said = await(device.engine->startScreenShare());
        settle();
        return said;
    }
    // Builds the one statistics entry the frame watch needs: outbound video with a running count
    // of encoded frames.
    static StatsReport framesEncoded(qint64 frames)
    {
        return StatsReport { u"out-v"_s, u"outbound-rtp"_s, Json { { "kind", "video" }, { "framesEncoded", frames } } };
    }
};

// One way for a share to be refused: the state set up beforehand, the sentence expected, and
// whether the engine gets as far as asking for the display.
struct Refusal {
    const char* name;
    bool connected;
    bool screens;
    // The error text with which the display request fails; without a value the request goes
    // through.
    std::optional<QString> displayFailure;
    bool withoutTrack;
    QString sentence;
    // False for the rows that must be turned away before the capture is requested: no connection
    // yet, or no screen found.
    bool asksDisplay;
};

} // namespace

// After each refusal the session, the senders and the signals must look as if the share had never
// been tried.
TEST_F(CallEngineControls, screen_share_refusals_say_why_and_leave_the_call_as_it_was)
{
    const Refusal rows[] = {
        { "connecting", false, true, std::nullopt, false, u"Screen share works once the call is connected."_s, false },
        { "no screen", true, false, std::nullopt, false, u"No screen to share was found on this PC."_s, false },
        { "permission", true, true, u"Permission denied by the portal"_s, false, u"Screen share was not allowed."_s,
            true },
        { "no track", true, true, std::nullopt, true, u"No screen track was produced."_s, true },
        { "other", true, true, u"capture pipeline did not start"_s, false, u"Could not start screen share."_s, true },
    };
    for (const Refusal& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row gets its own signal net and fresh devices, so counts start at zero and the
        // fixture's a and b stay out of it.
        LoopbackSignals pair;
        CallDevice& x = pair.add(u"xavier"_s, u"x"_s);
        CallDevice& y = pair.add(u"yolanda"_s, u"y"_s);
        auto placing = x.engine->startCall(u"yolanda"_s);
        settle();
        auto answering = y.engine->accept();
        settle();
        // Without this step the answered call stays in connecting, which is the state the first
        // row needs.
        if (row.connected) {
            x.pc()->scriptState(PeerConnectionState::connected);
            y.pc()->scriptState(PeerConnectionState::connected);
            settle();
        }
        if (row.screens)
            x.fakes->fakeDevices.scriptedSources = { { u"s1"_s, u"Screen"_s, DesktopSourceKind::screen } };
        x.fakes->fakeDevices.displayFailure = row.displayFailure;
        x.fakes->fakeDevices.displayWithoutTrack = row.withoutTrack;
        // Taken before the attempt, so that a sender left behind by a refused share would show up
        // as a higher count.
        const std::size_t senders = x.pc()->scriptedSenders.size();

        EXPECT_EQ(await(x.engine->startScreenShare()), row.sentence);
        settle();
        EXPECT_EQ(x.fakes->fakeDevices.displayAsked.size(), row.asksDisplay ? 1u : 0u);
        EXPECT_FALSE(x.engine->session()->sharingScreen);
        EXPECT_EQ(x.pc()->scriptedSenders.size(), senders);
        EXPECT_TRUE(pair.sentBy(u"x"_s, u"sreoffer"_s).empty());
        EXPECT_TRUE(x.logged(u"screen_share_on"_s).empty());
        // Only a display request that fails with an error is logged as a failure. The row without
        // a track also asks for the display, yet logs nothing.
        EXPECT_EQ(x.logged(u"screen_share_fail"_s).size(), row.displayFailure ? 1u : 0u);
        // Both engines are shut down while the pair they send through still exists; it goes away
        // at the end of this turn.
        x.engine->shutdown();
        y.engine->shutdown();
        settle();
    }
}

TEST_F(CallEngineControls, the_first_screen_is_asked_for_and_never_with_sound)
{
    // Tried on bare devices first: with no sources, and with just a window, there are no
    // constraints to ask with.
    FakeMediaDevices devices;
    EXPECT_EQ(await(desktopScreenConstraints(devices)), std::nullopt);
    devices.scriptedSources = { { u"w1"_s, u"Editor"_s, DesktopSourceKind::window } };
    EXPECT_EQ(await(desktopScreenConstraints(devices)), std::nullopt);

    activeCall();
    offerScreens(a);
    EXPECT_EQ(share(a), std::nullopt);
    ASSERT_EQ(a.fakes->fakeDevices.displayAsked.size(), 1u);
    // The id is given as exact, so the capture cannot fall back to some other source, and audio is
    // refused outright.
    EXPECT_EQ(a.fakes->fakeDevices.displayAsked.front(),
        (Json { { "video", { { "deviceId", { { "exact", "s1" } } } } }, { "audio", false } }));
}

// A voice call has no video sender to borrow, so the first share adds one and negotiates again.
// Later shares only put a new track on it.
TEST_F(CallEngineControls, a_screen_in_a_voice_call_gets_its_own_sender_which_the_next_share_reuses)
{
    activeCall();
    offerScreens(a);
    EXPECT_EQ(share(a), std::nullopt);
    // One sender is the microphone's and the new one at the back is the screen's. It is kept here
    // to recognise it in the second share.
    ASSERT_EQ(a.pc()->scriptedSenders.size(), 2u);
    const SenderPtr screenSender = a.pc()->scriptedSenders.back();
    EXPECT_EQ(screenSender->track()->kind(), u"video"_s);
    EXPECT_EQ(net.sentBy(u"a"_s, u"sreoffer"_s).size(), 1u);
    EXPECT_EQ(net.sentBy(u"b1"_s, u"sreanswer"_s).size(), 1u);
    EXPECT_TRUE(b.engine->session()->peerSharingScreen);
    EXPECT_EQ(b.logged(u"screen_in"_s).at(0).at("role"), "answerer");
    EXPECT_EQ(a.logged(u"screen_out"_s).at(0).at("role"), "offerer");
    EXPECT_TRUE(a.engine->session()->sharingScreen);
    EXPECT_EQ(a.logged(u"screen_share_on"_s).at(0).at("scope"), "screen");

    // Frames start after three empty polls.
    advance(1s);
    // Statistics are still empty, so the peer must not be told yet that a screen is on.
    advance(1s);
    EXPECT_TRUE(net.sentBy(u"a"_s, u"screen_on"_s).empty());
    // Twelve encoded frames are the first sign that the capture really delivers. The next poll
    // sets screenLive and sends screen_on.
    a.pc()->scriptedStats = { framesEncoded(12) };
    advance(1s);
    EXPECT_TRUE(a.engine->session()->screenLive);
    EXPECT_EQ(net.sentBy(u"a"_s, u"screen_on"_s).size(), 1u);
    EXPECT_EQ(a.logged(u"screen_live"_s).at(0).at("after_s"), 2);

    await(a.engine->stopScreenShare());
    settle();
    EXPECT_FALSE(a.engine->session()->sharingScreen);
    // Stopping takes the track off but leaves the sender in the connection, and this is what makes
    // the reuse below possible.
    EXPECT_FALSE(screenSender->track());
    EXPECT_EQ(net.sentBy(u"a"_s, u"screen_off"_s).size(), 1u);
    EXPECT_FALSE(b.engine->session()->peerSharingScreen);

    EXPECT_EQ(share(a), std::nullopt);
    // Still two senders and, below, still one sreoffer in total: the second share ran without a
    // new negotiation.
    EXPECT_EQ(a.pc()->scriptedSenders.size(), 2u);
    EXPECT_TRUE(screenSender->track());
    EXPECT_EQ(net.sentBy(u"a"_s, u"sreoffer"_s).size(), 1u);
}

// A video call already has a sender for pictures, so the screen replaces the camera's track on it
// and no sreoffer is needed.
TEST_F(CallEngineControls, a_screen_in_a_video_call_takes_the_camera_sender_and_gives_it_back)
{
    activeCall(true);
    offerScreens(a);
    SenderPtr cameraSender;
    // The sender is looked up by the kind of its track, so nothing depends on the order in which
    // microphone and camera were added.
    for (const SenderPtr& sender : a.pc()->scriptedSenders) {
        if (sender->track()->kind() == u"video"_s)
            cameraSender = sender;
    }
    ASSERT_TRUE(cameraSender);
    const TrackPtr camera = cameraSender->track();
    EXPECT_EQ(share(a), std::nullopt);
    EXPECT_NE(cameraSender->track(), camera);
    EXPECT_TRUE(net.sentBy(u"a"_s, u"sreoffer"_s).empty());
    await(a.engine->stopScreenShare());
    // Compares pointers: the very same camera track must return, not a newly opened one.
    EXPECT_EQ(cameraSender->track(), camera);
}

TEST_F(CallEngineControls, a_share_without_frames_stops_itself_and_never_says_screen_on)
{
    activeCall();
    offerScreens(a);
    EXPECT_EQ(share(a), std::nullopt);
    // Time moves in single seconds so that the watch can poll at each step. After 29 s the share
    // still waits, and the 30th ends it.
    for (int i = 0; i < 29; ++i)
        advance(1s);
    EXPECT_TRUE(a.engine->session()->sharingScreen);
    advance(1s);
    EXPECT_FALSE(a.engine->session()->sharingScreen);
    EXPECT_EQ(a.engine->session()->screenNote, u"Sharing didn't start — try Share again"_s);
    EXPECT_EQ(a.logged(u"screen_no_frames"_s).size(), 1u);
    EXPECT_TRUE(net.sentBy(u"a"_s, u"screen_on"_s).empty());
    // screen_off goes out although screen_on never did, since the peer already knows of the share
    // from the negotiation.
    EXPECT_EQ(net.sentBy(u"a"_s, u"screen_off"_s).size(), 1u);
    // More time after the stop must not bring a second entry, which shows that the watch ended
    // with the share.
    advance(5s);
    EXPECT_EQ(a.logged(u"screen_no_frames"_s).size(), 1u);
}

// The engine has to notice the end of the track by itself, as nobody calls stopScreenShare here.
TEST_F(CallEngineControls, a_capture_that_ends_on_its_own_stops_the_share)
{
    activeCall();
    offerScreens(a);
    EXPECT_EQ(share(a), std::nullopt);
    // The track is held in a local pointer because stopping the share takes it off the sender.
    const TrackPtr screen = a.pc()->scriptedSenders.back()->track();
    ASSERT_TRUE(screen);
    // As a capture whose display failed ends its track.
    screen->stop();
    settle();
    EXPECT_FALSE(a.engine->session()->sharingScreen);
    EXPECT_EQ(a.logged(u"screen_capture_ended"_s).size(), 1u);
    EXPECT_EQ(net.sentBy(u"a"_s, u"screen_off"_s).size(), 1u);
    EXPECT_FALSE(b.engine->session()->peerSharingScreen);
}

// The ask goes through vreq, and only a yes to a pending ask leads to a reoffer. The ask is tried
// too early, declined, accepted and tried once too often.
TEST_F(CallEngineControls, switching_to_video_needs_the_peers_yes)
{
    place(a, u"bob"_s);
    a.engine->requestVideoUpgrade();
    EXPECT_TRUE(net.sentBy(u"a"_s, u"vreq"_s).empty()) << "asked before the call was connected";
    answer(b);
    connect(a, b);

    a.engine->requestVideoUpgrade();
    settle();
    EXPECT_TRUE(a.engine->videoAskPending());
    // The ask is kept on both sides until it is answered: as pending with the asker, and as a
    // question with the peer.
    EXPECT_TRUE(b.engine->peerAskedVideo());
    EXPECT_EQ(b.logged(u"vreq_in"_s).size(), 1u);
    await(b.engine->respondVideoUpgrade(false));
    settle();
    EXPECT_FALSE(b.engine->peerAskedVideo());
    EXPECT_FALSE(a.engine->videoAskPending());
    EXPECT_EQ(a.logged(u"vreq_declined"_s).size(), 1u);

    // An answer nobody waits for changes nothing.
    receive(a, u"bob"_s, signalOf(u"vok"_s, a.engine->session()->callId));
    // The decline has cleared the pending ask, so a stray vok finds nothing to confirm and must
    // not start a negotiation.
    EXPECT_TRUE(net.sentBy(u"a"_s, u"reoffer"_s).empty());
    EXPECT_FALSE(a.engine->session()->video);

    a.engine->requestVideoUpgrade();
    settle();
    await(b.engine->respondVideoUpgrade(true));
    settle();
    // The side that asked makes the new offer once the yes arrives; the peer only answers it.
    EXPECT_EQ(net.sentBy(u"a"_s, u"reoffer"_s).size(), 1u);
    EXPECT_EQ(net.sentBy(u"b1"_s, u"reanswer"_s).size(), 1u);
    for (CallDevice* side : { &a, &b }) {
        SCOPED_TRACE(side->name.toStdString());
        EXPECT_TRUE(side->engine->session()->video);
        EXPECT_TRUE(side->engine->session()->cameraOn);
        EXPECT_TRUE(side->engine->localVideoTrack());
        EXPECT_TRUE(side->engine->localRenderer());
        EXPECT_TRUE(side->engine->remoteRenderer());
        EXPECT_EQ(side->engine->session()->route, AudioRoute::speaker);
        // Only the camera is requested for the switch, as the microphone of the voice call keeps
        // running.
        EXPECT_EQ(side->fakes->fakeDevices.userMediaAsked.back().at("audio"), false);
    }
    EXPECT_EQ(a.logged(u"upgraded_video"_s).at(0).at("role"), "offerer");
    EXPECT_EQ(b.logged(u"upgraded_video"_s).at(0).at("role"), "answerer");

    // Once a video call, a further ask goes nowhere.
    a.engine->requestVideoUpgrade();
    // The two are the declined and the accepted ask. Neither the early one nor this last one was
    // sent.
    EXPECT_EQ(net.sentBy(u"a"_s, u"vreq"_s).size(), 2u);
}

TEST_F(CallEngineControls, the_camera_toggles_only_in_video_calls_and_mute_silences_the_microphone)
{
    activeCall();
    a.engine->toggleVideo();
    settle();
    // A voice call has no camera to toggle, so the peer must not receive a cam signal.
    EXPECT_TRUE(net.sentBy(u"a"_s, u"cam"_s).empty());
    a.engine->toggleMute();
    EXPECT_TRUE(a.engine->session()->muted);
    ASSERT_TRUE(a.engine->localVideoTrack() == nullptr);
    a.engine->hangUp();
    // Lets the peer's ended display run out, so that it can take part in the next call.
    advance(3s);

    activeCall(true);
    a.engine->toggleVideo();
    settle();
    EXPECT_EQ(net.sentBy(u"a"_s, u"cam"_s).at(0).at("on"), false);
    // Turning the camera off disables the track but keeps it, so turning it on again needs no new
    // capture.
    EXPECT_FALSE(a.engine->localVideoTrack()->enabled());
    EXPECT_FALSE(b.engine->session()->peerCameraOn);
    EXPECT_EQ(a.logged(u"video_off"_s).size(), 1u);
    a.engine->toggleVideo();
    settle();
    EXPECT_TRUE(b.engine->session()->peerCameraOn);
    EXPECT_TRUE(a.engine->localVideoTrack()->enabled());

    // A camera that cannot switch leaves the session as it was.
    await(a.engine->switchCamera());
    EXPECT_TRUE(a.engine->session()->frontCamera);
    EXPECT_TRUE(a.logged(u"camera_flip"_s).empty());
}

// Goes from the raw device list to the offered options, then to the choice, which counts only when
// its id belongs to a known output.
TEST_F(CallEngineControls, audio_outputs_are_offered_once_each_and_chosen_by_id)
{
    // The six entries give three options. The second entry with the id speakers, the one with no
    // id and the microphone are dropped; the first label is trimmed, and the blank one becomes
    // Speakers.
    a.fakes->fakeDevices.scriptedDevices = {
        { u"speakers"_s, u"  Built-in Audio "_s, u"audiooutput"_s },
        { u"speakers"_s, u"Built-in again"_s, u"audiooutput"_s },
        { u"hs"_s, u"My HeadSet"_s, u"audiooutput"_s },
        { QString(), u"Nameless"_s, u"audiooutput"_s },
        { u"plain"_s, u"   "_s, u"audiooutput"_s },
        { u"mic"_s, u"Headset microphone"_s, u"audioinput"_s },
    };
    const std::vector<AudioRouteOption> options = await(a.engine->availableAudioRoutes());
    const std::vector<AudioRouteOption> expected = {
        { AudioRoute::speaker, u"Built-in Audio"_s, u"speakers"_s },
        { AudioRoute::headset, u"My HeadSet"_s, u"hs"_s },
        { AudioRoute::speaker, u"Speakers"_s, u"plain"_s },
    };
    EXPECT_EQ(options, expected);
    // The match ignores case, and a Bluetooth speaker counts as a headset too.
    for (const char* label : { "Headphones", "AirPods Pro", "Bluetooth speaker", "Earbuds", "USB HEADSET" })
        EXPECT_TRUE(looksLikeHeadset(QString::fromLatin1(label))) << label;
    EXPECT_FALSE(looksLikeHeadset(u"Built-in Audio Analog Stereo"_s));

    MediaDevices& devices = a.fakes->fakeDevices;
    // An option without an id, or with one no device has, is refused, and the selected output
    // stays untouched.
    EXPECT_FALSE(await(selectDesktopAudioOutput(devices, { AudioRoute::speaker, u"Speakers"_s, std::nullopt })));
    EXPECT_FALSE(await(selectDesktopAudioOutput(devices, { AudioRoute::speaker, u"Gone"_s, u"gone"_s })));
    EXPECT_TRUE(a.fakes->fakeDevices.selectedOutput.isEmpty());

    activeCall();
    await(a.engine->setAudioRoute(options.at(1)));
    EXPECT_EQ(a.fakes->fakeDevices.selectedOutput, u"hs"_s);
    EXPECT_EQ(a.engine->session()->outputDeviceId, u"hs"_s);
    EXPECT_EQ(a.engine->session()->route, AudioRoute::headset);
    // A choice that cannot be applied must not overwrite the session, so the headset's id remains.
    await(a.engine->setAudioRoute({ AudioRoute::speaker, u"Speakers"_s, std::nullopt }));
    EXPECT_EQ(a.engine->session()->outputDeviceId, u"hs"_s);
}

// The watcher holds an engine only for the length of its call: not before the start, and no longer
// after the hang-up.
TEST_F(CallEngineControls, routes_the_system_reports_are_taken_once_and_the_watcher_follows_the_call)
{
    EXPECT_FALSE(AudioRouteWatcher::instance().listens(a.engine.get()));
    activeCall();
    EXPECT_TRUE(AudioRouteWatcher::instance().listens(a.engine.get()));
    a.engine->onNativeAudioRoute(true, false);
    // The repeat changes nothing, so three reports leave two log entries.
    a.engine->onNativeAudioRoute(true, false);
    EXPECT_EQ(a.engine->session()->route, AudioRoute::headset);
    a.engine->onNativeAudioRoute(false, true);
    EXPECT_EQ(a.engine->session()->route, AudioRoute::speaker);
    EXPECT_TRUE(a.engine->session()->speakerOn);
    const std::vector<Json> routes = a.logged(u"audio_route_native"_s);
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes.at(0).at("route"), "headset");
    EXPECT_EQ(routes.at(1).at("route"), "speaker");
    a.engine->onNativeAudioActive(false);
    EXPECT_EQ(a.logged(u"native_audio"_s).back().at("on"), false);
    a.engine->hangUp();
    settle();
    EXPECT_FALSE(AudioRouteWatcher::instance().listens(a.engine.get()));
}

} // namespace velkani::test
