// Three group call engines in one process over the app's real media engine
// on 127.0.0.1, with test sources, the private sound server and an Xvfb
// display to share, their signals carried by the bridge as the fan-out
// plan delivers them.

#include "tests/calls/support/call_pair.h"
#include "tests/calls/support/group_bridge.h"
#include "tests/e2e/virtual_display.h"
#include "tests/support/await.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Joins three members' engines into one group call and checks what reaches each of them: connected
// legs, decoded audio and video, mute, camera and screen share. The fixture adds ana, bo and cy to
// one bridge, and the tests fetch an engine through bridge.member(account). They act on one engine
// and wait for the effect on the others, since signals and media arrive later. Members enter one
// at a time because whoever is already in offers to the newcomer. The engines are shut down before
// the base fixture ends.
class GroupCallMesh : public CallPairTest {
protected:
    void SetUp() override
    {
        CallPairTest::SetUp();
        // The base SetUp returns normally after a skip or a fatal failure, so its state has to be
        // asked for; without this the loop would use engine() from a base that did not come up.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Each account gets its own call engine, but the three are handed the same engine() of the
        // base.
        for (const QString& account : { u"ana"_s, u"bo"_s, u"cy"_s })
            bridge.add(account, &engine()).engine->mediaE2eeAllowed = [] { return true; };
    }
    void TearDown() override
    {
        // The reverse of SetUp: the call engines stop, the events they queued are drained, and the
        // base goes last. In the screen share test this is a second shutdown once its guard has
        // run.
        bridge.shutdownAll();
        drainEvents();
        CallPairTest::TearDown();
    }

    // All three in one call, every leg connected.
    void allInCall(bool video)
    {
        GroupMember& ana = bridge.member(u"ana"_s);
        ASSERT_TRUE(await(ana.engine->start(GroupBridge::kGid, video)));
        for (const QString& account : { u"bo"_s, u"cy"_s }) {
            GroupCallEngine& joiner = *bridge.member(account).engine;
            // The joiner has to have heard of the call before it can join it.
            VELKANI_WAIT_TRUE_FOR(joiner.infoFor(GroupBridge::kGid), 10'000);
            ASSERT_TRUE(await(joiner.join(GroupBridge::kGid)));
            // A joiner gets one leg for each member already in: Bo finds only Ana, so 1; Cy finds
            // Ana and Bo, so 2.
            VELKANI_WAIT_TRUE_FOR(joiner.connectedCount() == (account == u"bo"_s ? 1 : 2), 30'000);
        }
        // The loop above watched only the joiner's side. Ana and Bo each gain a leg when Cy
        // enters, so the full mesh is checked again from every end.
        for (const QString& account : { u"ana"_s, u"bo"_s, u"cy"_s })
            VELKANI_WAIT_TRUE_FOR(bridge.member(account).engine->connectedCount() == 2, 30'000);
    }
    // The leg of `viewer` that carries `sender`'s video shows frames of that
    // width, and they keep coming (slowly on a loaded machine).
    void showsWidth(const QString& viewer, const QString& sender, int width)
    {
        SCOPED_TRACE((viewer + u" sees "_s + sender).toStdString());
        GroupCallEngine& engine = *bridge.member(viewer).engine;
        // The order of the conditions matters: the leg must exist before at() looks it up, and the
        // renderer before its width is read.
        VELKANI_WAIT_TRUE_FOR(engine.legs().contains(sender) && engine.legs().at(sender)->remoteRenderer
                && engine.legs().at(sender)->remoteRenderer->width() == width,
            30'000);
        // If the wait ran out, the leg or its renderer may still be absent, and the lines below
        // dereference both.
        if (!engine.legs().contains(sender) || !engine.legs().at(sender)->remoteRenderer)
            return;
        VideoRenderer& renderer = *engine.legs().at(sender)->remoteRenderer;
        // Counted only after the width matched, then at least two more frames are required: with
        // 40 seen, the wait ends at 42. A single late frame does not pass for a running stream.
        const quint64 seen = renderer.framesRendered();
        VELKANI_WAIT_TRUE_FOR(renderer.framesRendered() > seen + 1, 30'000);
    }

    GroupBridge bridge;
};

TEST_F(GroupCallMesh, three_members_each_hold_two_sealed_legs_and_decode_the_others_audio_and_video)
{
    GroupMember& ana = bridge.member(u"ana"_s);
    GroupMember& bo = bridge.member(u"bo"_s);
    GroupMember& cy = bridge.member(u"cy"_s);
    ASSERT_TRUE(await(ana.engine->start(GroupBridge::kGid, true)));
    VELKANI_WAIT_TRUE_FOR(bo.engine->infoFor(GroupBridge::kGid) && cy.engine->infoFor(GroupBridge::kGid), 10'000);
    ASSERT_TRUE(await(bo.engine->join(GroupBridge::kGid)));
    // Cy joins only once Ana and Bo are connected, so there are two settled members to offer to
    // the newcomer.
    VELKANI_WAIT_TRUE_FOR(ana.engine->connectedCount() == 1 && bo.engine->connectedCount() == 1, 30'000);
    ASSERT_TRUE(await(cy.engine->join(GroupBridge::kGid)));
    for (GroupMember* member : { &ana, &bo, &cy }) {
        SCOPED_TRACE(member->account.toStdString());
        VELKANI_WAIT_TRUE_FOR(member->engine->connectedCount() == 2 && member->engine->mediaSealed(), 30'000);
    }

    // Earlier members offer to each later one; the joiner only answers.
    const auto offeredTo = [this](const QString& account) {
        // Sorted so that the order of sending does not matter. Repeats are kept, so a second offer
        // to the same member would fail the comparisons below.
        QStringList to;
        for (const Json& offer : bridge.sentBy(account, u"offer"_s))
            to.append(qstr(offer.at("to").get<std::string>()));
        to.sort();
        return to;
    };
    // Three members make three pairs and so three offers: Ana to Bo, Ana to Cy, Bo to Cy. Cy, last
    // in, sends none and answers two.
    EXPECT_EQ(offeredTo(u"ana"_s), (QStringList { u"bo"_s, u"cy"_s }));
    EXPECT_EQ(offeredTo(u"bo"_s), QStringList { u"cy"_s });
    EXPECT_EQ(offeredTo(u"cy"_s), QStringList());
    EXPECT_TRUE(bridge.sentBy(u"ana"_s, u"answer"_s).empty());
    EXPECT_EQ(bridge.sentBy(u"cy"_s, u"answer"_s).size(), 2u);
    for (const Json& offer : bridge.sentBy(u"ana"_s, u"offer"_s))
        EXPECT_TRUE(offer.at("fresh").get<bool>() && offer.contains("mk") && offer.contains("jn"));

    for (GroupMember* member : { &ana, &bo, &cy }) {
        for (const auto& [other, leg] : member->engine->legs()) {
            SCOPED_TRACE(member->account.toStdString() + " from " + other.toStdString());
            VELKANI_WAIT_TRUE_FOR(leg->remoteRenderer && leg->remoteRenderer->framesRendered() > 10, 20'000);
            // Takes the first inbound audio report of the leg. A report without a kind reads as an
            // empty string and is passed over, and 0 is returned when none matches, so the wait
            // below simply asks again.
            const auto samples = [&leg] {
                for (const StatsReport& report : await(leg->pc->stats())) {
                    if (report.type == u"inbound-rtp"_s && report.values.value("kind", std::string()) == "audio")
                        return statOf(report.values, "totalSamplesReceived");
                }
                return quint64(0);
            };
            // More than 24,000 samples must have come in on this leg.
            VELKANI_WAIT_TRUE_FOR(samples() > 48'000 / 2, 20'000);
        }
        // One entry for each of the member's two legs.
        EXPECT_EQ(member->logged(u"media_e2ee_on"_s).size(), 2u);
        EXPECT_TRUE(bridge.sentBy(member->account, u"mk_off"_s).empty());
    }

    // Leaving one by one: the last one out ends the call for the group.
    await(cy.engine->leave());
    // Cy's going takes one leg from each of the others, but two members are still a call.
    VELKANI_WAIT_TRUE_FOR(ana.engine->connectedCount() == 1 && bo.engine->connectedCount() == 1, 10'000);
    await(bo.engine->leave());
    // Nobody calls leave() on Ana's engine: it ends by itself when Bo's departure leaves her
    // alone.
    VELKANI_WAIT_TRUE_FOR(ana.engine->phase() == GroupCallPhase::idle, 10'000);
    EXPECT_EQ(ana.logged(u"auto_leave_alone"_s).at(0).at("why"), "last_left");
    ASSERT_EQ(bridge.sentBy(u"ana"_s, u"leave"_s).size(), 1u);
    // A leave without the end field reads as false and fails here, so the last member has to say
    // it outright.
    EXPECT_TRUE(bridge.sentBy(u"ana"_s, u"leave"_s).at(0).value("end", false));
    for (GroupMember* member : { &ana, &bo, &cy }) {
        // One record each, also for Ana, whose call ended automatically. The ASSERT protects
        // front() on an empty list.
        ASSERT_EQ(member->records.size(), 1u);
        EXPECT_TRUE(member->records.front().answered);
        EXPECT_EQ(member->records.front().startedByMe, member == &ana);
    }
    // Cy left while the call was still running, so its entry goes away only when the end reaches
    // the group.
    VELKANI_WAIT_TRUE_FOR(!cy.engine->infoFor(GroupBridge::kGid), 10'000);
}

TEST_F(GroupCallMesh, mute_camera_and_screen_share_reach_every_leg_of_an_audio_call)
{
    VirtualDisplay display(QSize(1024, 768));
    if (!display.missing().isEmpty())
        VELKANI_SKIP_OR_FAIL(display.missing().toStdString());
    // The captures end before the display does: Xlib ends a process whose
    // display went away.
    const auto endCalls = qScopeGuard([this] {
        // The guard is declared after display and so destroyed before it, on a failed ASSERT as
        // well as at the normal end.
        bridge.shutdownAll();
        drainEvents();
    });
    // An audio call, so the video seen further down can only come from the camera or the screen
    // share.
    allInCall(false);
    GroupCallEngine& ana = *bridge.member(u"ana"_s).engine;
    GroupCallEngine& bo = *bridge.member(u"bo"_s).engine;
    GroupCallEngine& cy = *bridge.member(u"cy"_s).engine;

    ana.toggleMute();
    VELKANI_WAIT_TRUE_FOR(bo.mutedPeers().contains(u"ana"_s) && cy.mutedPeers().contains(u"ana"_s), 10'000);
    for (const auto& [member, leg] : ana.legs()) {
        for (const SenderPtr& sender : leg->pc->senders()) {
            // A sender may have no track, as the video one has while the camera is off, hence the
            // null check first.
            if (sender->track() && sender->track()->kind() == u"audio") {
                EXPECT_FALSE(sender->track()->enabled()) << member.toStdString();
            }
        }
    }

    // Bo answered Ana's offer and offered to Cy: both kinds of slot carry
    // the camera, at the capture's size.
    EXPECT_EQ(await(bo.setCamera(true)), std::nullopt);
    EXPECT_EQ(bridge.member(u"bo"_s).logged(u"cam"_s).back(), (Json { { "on", true }, { "legs", 2 } }));
    for (const QString& viewer : { u"ana"_s, u"cy"_s }) {
        showsWidth(viewer, u"bo"_s, 960);
        GroupCallEngine& engine = *bridge.member(viewer).engine;
        // Needs no wait of its own, because showsWidth has already seen frames of the matching
        // width.
        EXPECT_EQ(engine.legs().at(u"bo"_s)->remoteRenderer->height(), 540);
        EXPECT_TRUE(engine.peerVideoOn(u"bo"_s));
        // The viewer's other peer, Cy for Ana and Ana for Cy, has no camera on and must not be
        // shown as if it had.
        EXPECT_FALSE(engine.peerVideoOn(viewer == u"ana"_s ? u"cy"_s : u"ana"_s));
    }

    // Turning the camera off takes it off both of Bo's slots.
    EXPECT_EQ(await(bo.setCamera(false)), std::nullopt);
    VELKANI_WAIT_TRUE_FOR(ana.cameraOffPeers().contains(u"bo"_s) && cy.cameraOffPeers().contains(u"bo"_s), 10'000);
    EXPECT_FALSE(ana.peerVideoOn(u"bo"_s));
    // The sender stays on the leg and only its track is gone, so the leg itself survives the
    // camera going off.
    for (const auto& [member, leg] : bo.legs())
        EXPECT_EQ(leg->videoSender->track(), nullptr) << member.toStdString();

    // Ana shares her screen on both legs; the members hear of it once frames flow.
    EXPECT_EQ(await(ana.startScreenShare()), std::nullopt);
    VELKANI_WAIT_TRUE_FOR(ana.screenLive(), 30'000);
    VELKANI_WAIT_TRUE_FOR(bo.sharingPeers().contains(u"ana"_s) && cy.sharingPeers().contains(u"ana"_s), 10'000);
    // 1024 is the width of the virtual display made above, which tells the shared screen from the
    // 960 wide camera.
    for (const QString& viewer : { u"bo"_s, u"cy"_s })
        showsWidth(viewer, u"ana"_s, 1024);
    // One signal serves the whole group, although two members hear it.
    EXPECT_EQ(bridge.sentBy(u"ana"_s, u"gscreen_on"_s).size(), 1u);
    await(ana.stopScreenShare());
    VELKANI_WAIT_TRUE_FOR(!bo.sharingPeers().contains(u"ana"_s) && !cy.sharingPeers().contains(u"ana"_s), 10'000);
}

} // namespace
} // namespace velkani::test
