// The group call screen over a headless state and its group call engine
// with a microphone the test opens at once, the members' signals heard
// through the group's controls: alone in the call it waits and its people
// sheet says so; a member who joins and shares takes the stage by itself
// with "Full screen"; the full stage hides the header and controls, shows
// the chrome for 4 s on a tap and is left by back, which does nothing
// more; minimising pops the page and the pill reads the call and takes
// its tap; End pops
// after leaving; a call that ends by itself shows its notice and pops, and
// a page opened over a call that ended over 10 s ago pops without it; a
// member's request to record is answered on the consent card, and the
// recording chip's Stop withdraws the consent.

#include "app/calls/group_call_engine.h"
#include "app/models/conversation.h"
#include "app/screens/calls/group_call_controller.h"
#include "app/state/calls/calls_family.h"
#include "app/state/inbound/group_controls.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/peers/peers_family.h"
#include "tests/screens/screen_fixture.h"
#include "tests/screens/screen_shots.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"

#include <QTest>

using namespace velkani;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

const QString kMe = u"acct-me"_s;
const QString kGroupChat = u"g:grp"_s;
const QString kGid = u"grp"_s;
const QString kBo = u"acct-bo000"_s;

constexpr char kPage[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 900; height: 700
        property alias stack: nav
        StackView {
            id: nav
            anchors.fill: parent
            initialItem: Item { objectName: "below" }
        }
        Component { id: screen; GroupCallScreen { callName: "Friends" } }
        function open() { nav.push(screen) }
    })";

constexpr char kPill[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 120
        // What lies under the pill: a page's header, whose title takes taps.
        property int tapsUnder: 0
        property int pillTaps: 0
        Item { anchors.fill: parent; TapHandler { onTapped: tapsUnder++ } }
        GroupCallPill { objectName: "pill-layer"; onTapped: pillTaps++ }
    })";

class GroupCallScreenTest : public test::ScreenTest {
protected:
    static void SetUpTestSuite()
    {
        // No relay gives ICE servers here: the legs stay on loopback rather
        // than look up the public fallback.
        qputenv("VELKANI_CALL_FALLBACK_STUN", "");
        ScreenTest::SetUpTestSuite();
    }
    void SetUp() override
    {
        state().update([](AppStateValues& v) { v.accountId = kMe; });
        addChat(Conversation(Contact(kGroupChat, u"Friends"_s, QString()), {}, 0, true,
            Group(kGid, u"Friends"_s, { kMe, kBo, u"acct-cy000"_s }, {}, 1, kMe)));
        engine().openUserMedia = [](Json constraints) -> QCoro::Task<StreamPtr> {
            co_return std::make_shared<MediaStream>(
                constraints.value("audio", Json()) == Json(false) ? u"camera"_s : u"mic"_s);
        };
    }

    GroupCallEngine& engine() { return state().groupCallEngine(); }
    GroupCallController& call() { return *find<GroupCallController>("gcall.controller"); }

    void startCall(bool video)
    {
        ASSERT_TRUE(test::await(engine().start(kGid, video)));
        load(kPage);
        QMetaObject::invokeMethod(m_window.get(), "open");
        VELKANI_WAIT_EQ(depth(), 2);
        VELKANI_WAIT_TRUE(!stackBusy());
        settle();
    }
    // A group call signal of `from` for the running call.
    void signal(const QString& from, const char* kind, Json more = Json::object())
    {
        Json control { { "op", "gcall" }, { "kind", kind }, { "gid", kGid }, { "cid", *engine().cid() } };
        control.update(more);
        test::await(state().inbound().groupControls().applyGroupControl(from, kGroupChat, std::move(control), {}));
    }
    QString shownText(const char* name) const
    {
        QQuickItem* item = visibleNamed(QString::fromUtf8(name));
        return item ? item->property("english").toString() : u"<not shown>"_s;
    }

    test::ManualClock m_clock;
};

TEST_F(GroupCallScreenTest, alone_in_the_call_it_waits_and_counts_itself_mounted)
{
    startCall(false);
    EXPECT_EQ(state().values().groupCallScreens, 1);
    EXPECT_EQ(shownText("gcall.title"), u"::Friends"_s);
    EXPECT_EQ(shownText("gcall.people-line"), u"Waiting for others to join…"_s);
    EXPECT_EQ(shownText("gcall.stage-waiting"), u"Waiting for members to join…"_s);
    EXPECT_NE(visibleNamed(u"gcall.mute"_s), nullptr);
    EXPECT_NE(visibleNamed(u"gcall.end"_s), nullptr);
    EXPECT_NE(visibleNamed(u"gcall-minimize"_s), nullptr);
    test::saveScreenShots(m_window.get(), u"group_call_alone"_s);

    call().back();
    settle();
    EXPECT_EQ(depth(), 2) << "back outside full stage keeps the page";

    tapShown("gcall_people");
    VELKANI_WAIT_EQ(depth(), 3);
    VELKANI_WAIT_TRUE(!stackBusy());
    EXPECT_EQ(shownText("gcall.person-label"), u"You"_s);
    EXPECT_EQ(shownText("gcall.people-waiting"), u"Waiting for members to join…"_s);
}

TEST_F(GroupCallScreenTest, a_member_who_shares_takes_the_stage_and_the_full_stage_hides_its_chrome)
{
    startCall(true);
    signal(kBo, "join");
    VELKANI_WAIT_TRUE(engine().legs().count(kBo) == 1);
    VELKANI_WAIT_TRUE(visibleNamed(u"gcall.tile."_s + kBo) != nullptr);
    EXPECT_EQ(call().pinned(), QString());
    EXPECT_TRUE(shownText("gcall.people-line").startsWith(u"2 in the call · end-to-end encrypted"_s));

    signal(kBo, "gscreen_on");
    VELKANI_WAIT_EQ(call().pinned(), kBo);
    settle();
    EXPECT_NE(visibleNamed(u"gcall.pinned-tile"_s), nullptr);
    EXPECT_NE(visibleNamed(u"gcall.strip"_s), nullptr);
    const QString label = state().peers().groupSenderLabel(kBo);
    EXPECT_EQ(shownText("gcall.chip-text"), label + u" is sharing their screen"_s);
    QQuickItem* pinned = visibleNamed(u"gcall.pinned-tile"_s);
    ASSERT_NE(pinned, nullptr);
    EXPECT_NE(test::shownNamed(pinned, u"gcall.tile-full-screen"_s), nullptr) << "Full screen on the sharer's tile";
    test::saveScreenShots(m_window.get(), u"group_call_pinned_share"_s);

    tapShown("gcall.tile-full-screen");
    VELKANI_WAIT_TRUE(call().fullStage());
    settle();
    EXPECT_EQ(visibleNamed(u"gcall.header"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"gcall.controls"_s), nullptr) << "no controls card with the chrome hidden";
    EXPECT_EQ(visibleNamed(u"gcall-minimize"_s), nullptr);
    EXPECT_NE(visibleNamed(u"gcall.leave-full-screen"_s), nullptr);

    call().toggleChrome();
    settle();
    EXPECT_NE(visibleNamed(u"gcall.controls"_s), nullptr);
    EXPECT_EQ(shownText("gcall.stage-line"), label + u" · 2 in the call"_s);
    m_clock.advance(3'999ms);
    EXPECT_TRUE(call().chromeShown());
    m_clock.advance(1ms);
    EXPECT_FALSE(call().chromeShown()) << "the chrome hides itself after 4 s";

    call().back();
    EXPECT_FALSE(call().fullStage());
    EXPECT_EQ(call().pinned(), kBo) << "leaving full stage keeps the pin";
    call().back();
    settle();
    EXPECT_EQ(depth(), 2);

    signal(kBo, "gscreen_off");
    VELKANI_WAIT_EQ(call().pinned(), QString());
}

TEST_F(GroupCallScreenTest, a_members_request_to_record_is_answered_on_the_card_and_its_chip_stops_it)
{
    startCall(false);
    signal(kBo, "join");
    VELKANI_WAIT_TRUE(engine().legs().count(kBo) == 1);
    const QString label = state().peers().groupSenderLabel(kBo);

    signal(kBo, "grec_req", Json { { "to", kMe.toStdString() }, { "nx", 1 } });
    VELKANI_WAIT_TRUE(visibleNamed(u"gc-rec-accept"_s) != nullptr);
    EXPECT_NE(visibleNamed(u"gc-rec-accept-nx"_s), nullptr) << "the request offers the no-sharing choice";
    EXPECT_NE(visibleNamed(u"gc-rec-reject"_s), nullptr);
    EXPECT_EQ(call().consentCard().value(u"heading"_s).toString(), label + u" wants to record this call"_s);
    test::saveScreenShots(m_window.get(), u"group_call_consent"_s);
    tapShown("gc-rec-reject");
    VELKANI_WAIT_TRUE(visibleNamed(u"gc-rec-accept"_s) == nullptr);
    EXPECT_FALSE(engine().consentGiven());

    signal(kBo, "grec_req", Json { { "to", kMe.toStdString() } });
    VELKANI_WAIT_TRUE(visibleNamed(u"gc-rec-accept"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"gc-rec-accept-nx"_s), nullptr) << "two buttons without the choice";
    tapShown("gc-rec-accept");
    VELKANI_WAIT_TRUE(engine().consentGiven());
    signal(kBo, "grec_on");
    VELKANI_WAIT_EQ(shownText("gcall.chip-text"), label + u" is recording this call"_s);
    tapShown("gcall.chip-stop");
    VELKANI_WAIT_TRUE(!engine().consentGiven());
    EXPECT_EQ(visibleNamed(u"gcall.chip-stop"_s), nullptr) << "no Stop once consent is withdrawn";
}

TEST_F(GroupCallScreenTest, minimising_pops_the_page_and_the_pill_reads_the_call)
{
    startCall(false);
    tapShown("gcall-minimize");
    VELKANI_WAIT_EQ(depth(), 1);
    EXPECT_TRUE(state().values().groupCallMinimized);
    VELKANI_WAIT_EQ(state().values().groupCallScreens, 0);
    m_window.reset();
    load(kPill);
    settle();
    EXPECT_EQ(shownText("call.pill-label"), u"::Friends · 1 in the call"_s);
    tapShown("call.pill");
    VELKANI_WAIT_EQ(m_window->property("pillTaps").toInt(), 1);
    EXPECT_EQ(m_window->property("tapsUnder").toInt(), 0) << "the tap went through the pill";
    EXPECT_EQ(state().values().groupCallPhase, GroupCallPhase::active) << "the shell lays the pill by it";

    test::await(engine().leave());
    EXPECT_EQ(state().values().groupCallPhase, GroupCallPhase::idle);
    EXPECT_FALSE(state().values().groupCallMinimized) << "an ended call leaves nothing minimised";
}

TEST_F(GroupCallScreenTest, end_pops_only_after_leaving_and_an_ended_call_shows_its_notice)
{
    startCall(false);
    tapShown("gcall.end");
    VELKANI_WAIT_EQ(depth(), 1);
    EXPECT_FALSE(engine().active());

    startCall(false);
    m_clock.advance(GroupCallEngine::kNoAnswer);
    VELKANI_WAIT_EQ(depth(), 1);
    EXPECT_EQ(noticeText(), u"No one joined the call"_s);
}

// A page that comes up over a call which ended while no page was shown
// still pops, with the end notice only while it is at most 10 s old.
TEST_F(GroupCallScreenTest, a_page_over_an_ended_call_pops_and_shows_only_a_fresh_end_notice)
{
    for (const auto& [since, shown] : { std::pair { 11s, false }, std::pair { 9s, true } }) {
        SCOPED_TRACE(since.count());
        ASSERT_TRUE(test::await(engine().start(kGid, false)));
        m_clock.advance(GroupCallEngine::kNoAnswer);
        VELKANI_WAIT_TRUE(!engine().active());
        m_clock.advance(since);
        load(kPage);
        QMetaObject::invokeMethod(m_window.get(), "open");
        ASSERT_EQ(depth(), 2);
        VELKANI_WAIT_EQ(depth(), 1);
        settle();
        EXPECT_EQ(noticeText(), shown ? u"No one joined the call"_s : QString());
    }
}

TEST_F(GroupCallScreenTest, a_camera_that_cannot_open_says_the_engines_sentence)
{
    startCall(false);
    tapShown("gcall.camera");
    VELKANI_WAIT_EQ(noticeText(), u"Could not open the camera."_s);
}

} // namespace
