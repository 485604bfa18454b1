// The group call's media controls over the fakes on the manual clock: the
// camera within the video limit and on every leg that has a slot, the
// screen share's slots and its frame watch, muting, whose video shows, and
// the audio output.

#include "tests/calls/support/group_engine_fixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// Runs one member's group call engine against scripted media devices and a fake signal bridge, and
// checks which track each leg carries, what the members are told and what is logged. startWith
// starts an audio call and lets members join by signal; a join makes a leg, whose video sender, if
// it has one, is the slot that camera and screen take turns in. Tests put tracks into these slots
// and move the clock to drive the frame watch. Signals and log entries add up over a test, so
// later counts include earlier steps.
class GroupCallControlsTest : public GroupEngineTest {
protected:
    // I start an audio call and each of `members` joins; I offer to each.
    QString startWith(std::initializer_list<const char*> members)
    {
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(await(engine().start(kGid, false)));
        const QString cid = *engine().cid();
        for (const char* member : members)
            joins(QString::fromLatin1(member), cid);
        return cid;
    }
    void joins(const QString& member, const QString& cid)
    {
        from(member, signal("join", { { "jn", nonceAt(clock.nowMs()) } }, cid));
    }
    // Throws when the member has no leg, and gives null for a leg that was made without a slot.
    SenderPtr slotOf(const QString& member) { return engine().legs().at(member)->videoSender; }
    // Takes the track from my own preview and gives null while there is no renderer or source.
    // Tests compare slots with it to tell the camera from the screen.
    TrackPtr cameraTrack()
    {
        return engine().localRenderer() && engine().localRenderer()->source()
            ? engine().localRenderer()->source()->videoTracks().front()
            : nullptr;
    }
    // Offers one screen to share. Until this is called, startScreenShare answers that no screen
    // was found.
    void screens() { me->fakes->fakeDevices.scriptedSources = { { u"s1"_s, u"Screen"_s, DesktopSourceKind::screen } }; }
    // Builds the outbound video report that the frame watch looks at. What counts is a rise from
    // one poll to the next, not the number itself.
    static StatsReport framesEncoded(qint64 frames)
    {
        return { u"out"_s, u"outbound-rtp"_s, Json { { "kind", "video" }, { "framesEncoded", frames } } };
    }
    std::vector<Json> sentMine(const char* kind) { return bridge.sentBy(u"me"_s, QString::fromLatin1(kind)); }
};

TEST_F(GroupCallControlsTest, the_camera_is_refused_outside_a_call_and_beyond_the_video_limit)
{
    // The setter answers with the sentence to show the user; an empty optional means that it
    // worked.
    EXPECT_EQ(await(engine().setCamera(true)), u"The camera works once you are on the call."_s);

    // Four members are already on the call, so my joining makes five, one over the limit of 4, and
    // the refusal logs n as 5.
    hearCall(false, 4);
    ASSERT_TRUE(await(engine().join(kGid)));
    // Taken after joining, which has asked for media itself. The count must not grow afterwards,
    // as the refusal has to come before any camera is opened.
    const std::size_t asked = me->fakes->fakeDevices.userMediaAsked.size();
    EXPECT_EQ(await(engine().setCamera(true)), u"Video works with up to 4 people on this call."_s);
    EXPECT_EQ(me->logged(u"cam_refused"_s), (std::vector<Json> { { { "n", 5 }, { "cap", 4 } } }));
    EXPECT_EQ(me->fakes->fakeDevices.userMediaAsked.size(), asked);
    EXPECT_FALSE(engine().cameraOn());
    EXPECT_TRUE(sentMine("gcam").empty());
}

TEST_F(GroupCallControlsTest, the_camera_goes_on_every_leg_with_a_slot_and_comes_off_them_all)
{
    const QString cid = startWith({ "m1", "m2" });
    // The third member's leg is made without a video slot.
    me->fakes->noTransceivers = true;
    // Joins only after the flag is set, while m1 and m2 joined before it and keep their slots.
    joins(u"m3"_s, cid);
    ASSERT_EQ(engine().legs().size(), 3u);
    ASSERT_FALSE(slotOf(u"m3"_s));

    EXPECT_EQ(await(engine().setCamera(true)), std::nullopt);
    // Looks at the last request because starting the call made the first one. This one asks for
    // video only.
    EXPECT_EQ(me->fakes->fakeDevices.userMediaAsked.back(),
        (Json { { "audio", false },
            { "video",
                { { "facingMode", "user" }, { "width", { { "ideal", 960 } } }, { "height", { { "ideal", 540 } } },
                    { "frameRate", { { "ideal", 20 } } } } } }));
    ASSERT_TRUE(engine().cameraOn() && cameraTrack());
    EXPECT_FALSE(engine().cameraStarting());
    for (const char* member : { "m1", "m2" })
        EXPECT_EQ(slotOf(QString::fromLatin1(member))->track(), cameraTrack()) << member;
    EXPECT_EQ(me->logged(u"cam_leg_unsupported"_s).size(), 1u);
    // Two of the three legs took the track; m3 has no slot, is logged as unsupported and does not
    // count.
    EXPECT_EQ(me->logged(u"cam"_s).back(), (Json { { "on", true }, { "legs", 2 } }));
    const Json announced = sentMine("gcam").back();
    // The default is the opposite of the value expected, so an announcement without the field
    // fails the check too.
    EXPECT_EQ(announced.value("off", true), false);
    EXPECT_FALSE(announced.contains("to"));
    // Video plays out loud.
    EXPECT_EQ(engine().audioRoute(), AudioRoute::speaker);
    EXPECT_TRUE(engine().speakerOn());
    // Turning on a camera that is already on succeeds without doing anything: no second log entry
    // and no further request for media.
    EXPECT_EQ(await(engine().setCamera(true)), std::nullopt);
    EXPECT_EQ(me->logged(u"cam"_s).size(), 1u);

    EXPECT_EQ(await(engine().setCamera(false)), std::nullopt);
    EXPECT_FALSE(engine().cameraOn());
    for (const char* member : { "m1", "m2" })
        EXPECT_EQ(slotOf(QString::fromLatin1(member))->track(), nullptr) << member;
    EXPECT_EQ(sentMine("gcam").back().value("off", false), true);
    // The entry for off counts all three legs, the one without a slot included, where the entry
    // for on counted only the two that carried the track.
    EXPECT_EQ(me->logged(u"cam"_s).back(), (Json { { "on", false }, { "legs", 3 } }));
    // One request from starting the call and one from the camera; neither the repeated on nor the
    // off added any.
    EXPECT_EQ(me->fakes->fakeDevices.userMediaAsked.size(), 2u);
}

TEST_F(GroupCallControlsTest, the_screen_keeps_the_slot_while_the_camera_turns_on_and_off_under_it)
{
    const QString cid = startWith({ "m1", "m2" });
    screens();
    EXPECT_EQ(await(engine().startScreenShare()), std::nullopt);
    EXPECT_TRUE(engine().screenSharing());
    // Sharing and live are separate states: live waits for encoded frames, and this test scripts
    // none.
    EXPECT_FALSE(engine().screenLive());
    const TrackPtr screen = slotOf(u"m1"_s)->track();
    ASSERT_TRUE(screen);
    EXPECT_EQ(slotOf(u"m2"_s)->track(), screen);
    EXPECT_EQ(me->logged(u"screen_share_on"_s), (std::vector<Json> { { { "scope", "screen" }, { "legs", 2 } } }));
    // These two offers come from the joins. The share added none, since the screen went into slots
    // that already existed.
    EXPECT_EQ(sentMine("offer").size(), 2u);

    // Camera on while sharing: the screen stays, the camera comes when it ends.
    EXPECT_EQ(await(engine().setCamera(true)), std::nullopt);
    EXPECT_EQ(slotOf(u"m1"_s)->track(), screen);
    // Counts the legs that have a slot for the camera, although the screen still occupies both.
    EXPECT_EQ(me->logged(u"cam"_s).back().at("legs"), 2);
    await(engine().stopScreenShare());
    EXPECT_FALSE(engine().screenSharing());
    // Stopping the share fills the slots with whatever the camera state is by then, here the
    // camera turned on in the middle of the share.
    for (const char* member : { "m1", "m2" })
        EXPECT_EQ(slotOf(QString::fromLatin1(member))->track(), cameraTrack()) << member;
    EXPECT_EQ(sentMine("gscreen_off").size(), 1u);
    EXPECT_EQ(me->logged(u"screen_share_off"_s).size(), 1u);

    // Camera off while sharing: the screen stays, and nothing comes back.
    EXPECT_EQ(await(engine().startScreenShare()), std::nullopt);
    const TrackPtr second = slotOf(u"m1"_s)->track();
    EXPECT_NE(second, cameraTrack());
    EXPECT_EQ(await(engine().setCamera(false)), std::nullopt);
    EXPECT_EQ(slotOf(u"m1"_s)->track(), second);
    await(engine().stopScreenShare());
    // The camera went off during the second share, so this time the slots are left empty.
    for (const char* member : { "m1", "m2" })
        EXPECT_EQ(slotOf(QString::fromLatin1(member))->track(), nullptr) << member;
    // Slots carry both turns without a new offer.
    EXPECT_EQ(sentMine("offer").size(), 2u);
    // No frames flowed, so neither share went live and members were never told of one, while
    // gscreen_off is sent on stopping all the same.
    EXPECT_TRUE(sentMine("gscreen_on").empty());
}

// The app quitting in a call while I share: the engine goes with the
// state, and neither the capture nor the connections its teardown ends may
// send or tell listeners of a state half gone.
TEST_F(GroupCallControlsTest, an_engine_torn_down_mid_call_sends_and_tells_nothing_as_its_media_ends)
{
    startWith({ "m1" });
    // A connected leg and a running share give the teardown both a connection and a capture to
    // end, the two sources of late callbacks.
    pcOf(u"m1"_s)->scriptState(PeerConnectionState::connected);
    ASSERT_TRUE(engine().legs().at(u"m1"_s)->connected);
    screens();
    EXPECT_EQ(await(engine().startScreenShare()), std::nullopt);
    ASSERT_TRUE(engine().screenSharing());
    const std::size_t before = bridge.sent.size();
    int told = 0;
    // Connected only now, after the setup, so changes told while the call and the share were
    // starting are not counted.
    QObject::connect(&engine(), &ChangeNotifier::changed, [&] { ++told; });
    me->engine.reset();
    // Runs what the teardown left in the event queue, so a late signal or notification would still
    // be caught by the two checks below.
    drainEvents();
    EXPECT_EQ(bridge.sent.size(), before);
    EXPECT_EQ(told, 0);
}

TEST_F(GroupCallControlsTest, members_hear_of_a_share_once_frames_flow_and_a_late_joiner_gets_it_on_its_leg)
{
    const QString cid = startWith({ "m1" });
    screens();
    // The count starts at 40 and stays there for 2 s, so a nonzero total alone does not make the
    // share live; the step to 41 does.
    pcOf(u"m1"_s)->scriptedStats = { framesEncoded(40) };
    EXPECT_EQ(await(engine().startScreenShare()), std::nullopt);
    pass(2s);
    EXPECT_TRUE(sentMine("gscreen_on").empty());
    pcOf(u"m1"_s)->scriptedStats = { framesEncoded(41) };
    pass(1s);
    EXPECT_TRUE(engine().screenLive());
    EXPECT_EQ(sentMine("gscreen_on").size(), 1u);
    EXPECT_EQ(me->logged(u"screen_live"_s), (std::vector<Json> { { { "after_s", 2 } } }));

    joins(u"m2"_s, cid);
    // The newcomer's slot gets the very track m1 has: one capture serves all legs and is not
    // opened again.
    EXPECT_EQ(slotOf(u"m2"_s)->track(), slotOf(u"m1"_s)->track());
    // m2 joined after the first announcement, so the running share is announced once more.
    EXPECT_EQ(sentMine("gscreen_on").size(), 2u);
}

TEST_F(GroupCallControlsTest, a_share_without_frames_stops_after_thirty_polls_and_no_member_heard_of_it)
{
    startWith({ "m1", "m2" });
    screens();
    // loggedAt gives times relative to this point, so it is taken right before the share starts.
    const qint64 t0 = clock.nowMs();
    EXPECT_EQ(await(engine().startScreenShare()), std::nullopt);
    // After 29 s without a new frame the share still stands. The watch gives up at 30 s, as the
    // logged 30,000 ms shows, although the clock has moved on to 31 s by the time of the check.
    pass(29s);
    EXPECT_TRUE(engine().screenSharing());
    pass(2s);
    EXPECT_FALSE(engine().screenSharing());
    EXPECT_EQ(me->loggedAt(u"screen_no_frames"_s, t0), std::vector<qint64> { 30'000 });
    EXPECT_EQ(me->logged(u"screen_no_frames"_s).at(0), (Json { { "scope", "screen" } }));
    EXPECT_EQ(engine().screenNotice(), u"Sharing didn't start — try Share again"_s);
    EXPECT_TRUE(sentMine("gscreen_on").empty());
    // Members get gscreen_off even though they never got gscreen_on.
    EXPECT_EQ(sentMine("gscreen_off").size(), 1u);
    EXPECT_EQ(slotOf(u"m1"_s)->track(), nullptr);
}

TEST_F(GroupCallControlsTest, a_second_share_reuses_the_sender_added_on_a_leg_without_a_slot_without_an_offer)
{
    // Must be set before m1 joins, because the slot is decided when the leg is made.
    me->fakes->noTransceivers = true;
    startWith({ "m1" });
    ASSERT_FALSE(slotOf(u"m1"_s));
    screens();
    // Taken as a baseline, so that whatever senders the leg already has do not matter to the
    // counts below.
    const std::size_t sendersBefore = pcOf(u"m1"_s)->scriptedSenders.size();
    EXPECT_EQ(await(engine().startScreenShare()), std::nullopt);
    drainEvents();
    ASSERT_EQ(pcOf(u"m1"_s)->scriptedSenders.size(), sendersBefore + 1);
    const SenderPtr added = pcOf(u"m1"_s)->scriptedSenders.back();
    EXPECT_TRUE(added->track());
    // The first offer belongs to the join; the second is needed because adding a sender changes
    // what the connection carries. It renews the existing leg and so is not marked fresh.
    ASSERT_EQ(sentMine("offer").size(), 2u);
    EXPECT_FALSE(sentMine("offer").back().contains("fresh"));
    await(engine().stopScreenShare());
    // The track goes but the sender stays, and that is what lets the next share do without an
    // offer.
    EXPECT_EQ(added->track(), nullptr);

    EXPECT_EQ(await(engine().startScreenShare()), std::nullopt);
    drainEvents();
    EXPECT_EQ(pcOf(u"m1"_s)->scriptedSenders.size(), sendersBefore + 1);
    EXPECT_TRUE(added->track());
    EXPECT_EQ(sentMine("offer").size(), 2u);
}

TEST_F(GroupCallControlsTest, screen_share_refusals_answer_their_sentences)
{
    EXPECT_EQ(await(engine().startScreenShare()), u"Screen share works once the call is connected."_s);
    startWith({ "m1" });
    // Nothing has been scripted to share yet, so this is the refusal for an empty list and not for
    // a failed capture.
    EXPECT_EQ(await(engine().startScreenShare()), u"No screen to share was found on this PC."_s);
    screens();
    FakeMediaDevices& devices = me->fakes->fakeDevices;
    devices.displayWithoutTrack = true;
    EXPECT_EQ(await(engine().startScreenShare()), u"No screen track was produced."_s);
    // Switched off again so that the next attempt gets as far as the scripted failure.
    devices.displayWithoutTrack = false;
    // The text of the failure picks the sentence: a denied permission reads as not allowed, while
    // any other text, such as the broken pipeline below, gives the general one.
    devices.displayFailure = u"Permission denied by the portal"_s;
    EXPECT_EQ(await(engine().startScreenShare()), u"Screen share was not allowed."_s);
    devices.displayFailure = u"pipeline broke"_s;
    EXPECT_EQ(await(engine().startScreenShare()), u"Could not start screen share."_s);
    // Five attempts were refused, but only two of them are logged as failures.
    EXPECT_EQ(me->logged(u"screen_share_fail"_s).size(), 2u);
    EXPECT_FALSE(engine().screenSharing());
}

TEST_F(GroupCallControlsTest, muting_disables_the_microphone_and_a_later_joiner_hears_it)
{
    const QString cid = startWith({ "m1" });
    engine().toggleMute();
    EXPECT_TRUE(engine().muted());
    // Keeps the microphone tracks themselves: muting leaves them on their senders and only
    // disables them, so the same pointers can show the unmuting later.
    const std::vector<TrackPtr> sent = [&] {
        std::vector<TrackPtr> tracks;
        for (const SenderPtr& sender : pcOf(u"m1"_s)->senders()) {
            if (sender->track() && sender->track()->kind() == u"audio")
                tracks.push_back(sender->track());
        }
        return tracks;
    }();
    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE(sent.empty());
    for (const TrackPtr& track : sent)
        EXPECT_FALSE(track->enabled());
    ASSERT_EQ(sentMine("gmute").size(), 1u);
    EXPECT_EQ(sentMine("gmute").back().value("on", false), true);

    joins(u"m2"_s, cid);
    // m2 was not there for the first gmute, so my muted state is sent again when it joins.
    ASSERT_EQ(sentMine("gmute").size(), 2u);
    EXPECT_EQ(sentMine("gmute").back().value("on", false), true);

    engine().toggleMute();
    EXPECT_TRUE(sent.front()->enabled());
    EXPECT_EQ(sentMine("gmute").back().value("on", true), false);
}

TEST_F(GroupCallControlsTest, whose_video_shows_follows_the_call_kind_the_announcements_and_the_renderer)
{
    struct Row {
        const char* name;
        bool videoCall;
        // Empty means that the member sent no gcam at all, in which case the kind of call decides.
        std::optional<bool> announcedOff;
        bool withRenderer;
        bool shown;
    };
    // In a video call a member counts as showing video until it announces off; in an audio call it
    // has to announce on. The fourth row adds that an announcement is not enough without a
    // renderer.
    const Row rows[] = {
        { "video_call_unannounced", true, std::nullopt, true, true },
        { "video_call_announced_off", true, true, true, false },
        { "audio_call_unannounced", false, std::nullopt, true, false },
        { "audio_call_announced_on_before_renderer", false, false, false, false },
        { "audio_call_announced_on_with_renderer", false, false, true, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(await(engine().start(kGid, row.videoCall)));
        const QString cid = *engine().cid();
        joins(u"m1"_s, cid);
        if (row.announcedOff)
            from(u"m1"_s, signal("gcam", { { "off", *row.announcedOff } }, cid));
        if (row.withRenderer) {
            auto stream = std::make_shared<MediaStream>(u"remote"_s);
            auto track = std::make_shared<FakeTrack>(u"remote-video"_s, u"video"_s);
            stream->addTrack(track);
            // Emits the connection's track signal by hand in place of arriving media; draining the
            // events then lets the engine set up the renderer before the check.
            Q_EMIT pcOf(u"m1"_s)->track(TrackEvent { track, nullptr, nullptr, { stream } });
            drainEvents();
        }
        EXPECT_EQ(engine().peerVideoOn(u"m1"_s), row.shown);
        // A member who is not on the call gives false and not an error.
        EXPECT_FALSE(engine().peerVideoOn(u"m9"_s));
        // Ends the call so that the next row starts afresh and m1's announcement and renderer do
        // not carry over.
        await(engine().shutdown());
        drainEvents();
    }
}

TEST_F(GroupCallControlsTest, an_audio_output_is_chosen_by_its_device_id_and_an_unknown_one_changes_nothing)
{
    startWith({ "m1" });
    // Both entries have the same kind, so the kind cannot be what makes the first one a headset
    // and the other not.
    me->fakes->fakeDevices.scriptedDevices = {
        { u"hs"_s, u"My Headset"_s, u"audiooutput"_s },
        { u"spk"_s, u"Built-in Audio"_s, u"audiooutput"_s },
    };
    const std::vector<AudioRouteOption> options = await(engine().availableAudioRoutes());
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options.front().route, AudioRoute::headset);
    await(engine().setAudioRoute(options.front()));
    EXPECT_EQ(engine().audioOutputId(), u"hs"_s);
    EXPECT_EQ(engine().audioRoute(), AudioRoute::headset);
    // The choice has to reach the media devices as well, not just the engine's own record of it.
    EXPECT_EQ(me->fakes->fakeDevices.selectedOutput, u"hs"_s);
    // No scripted device has the id gone, so the option is ignored as a whole: even its speaker
    // route is not taken over.
    await(engine().setAudioRoute({ AudioRoute::speaker, u"Gone"_s, u"gone"_s }));
    EXPECT_EQ(engine().audioOutputId(), u"hs"_s);
    EXPECT_EQ(engine().audioRoute(), AudioRoute::headset);
    // Desktop cameras do not flip; asking changes nothing.
    await(engine().switchCamera());
}

} // namespace
} // namespace velkani::test
