// The group call bar and its start and join over a headless state and the
// group call engine with a microphone the test holds open, the calls heard
// through the group's controls: the bar's line and button, one join for two
// quick taps, "Return" in the call without a second join, a full call, a
// call that ended, media that cannot open, the answered call's screen taken
// once, the end notice while it is fresh, and known calls that went stale
// after two hours forgotten.
#include "app/calls/group_call_engine.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/models/conversation.h"
#include "app/screens/conversation/header/group_call_bar.h"
#include "app/screens/home/home_routes.h"
#include "app/state/calls/calls_family.h"
#include "app/state/chats/chats_family.h"
#include "app/state/inbound/group_controls.h"
#include "app/state/inbound/inbound_family.h"
#include "tests/screens/screen_fixture.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"

#include <QCoro/QCoroSignal>
#include <QSignalSpy>

#include <chrono>

using namespace velkani;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

const QString kMe = u"acct-me"_s;
const QString kGroupChat = u"g:grp"_s;
const QString kGid = u"grp"_s;

constexpr char kBar[] = R"(
    import QtQuick
    import QtQuick.Layouts
    import Velkani.Screens
    Window {
        width: 420; height: 300
        ConversationController { id: chat; contactId: "g:grp" }
        ColumnLayout {
            anchors.fill: parent
            GroupCallBar { objectName: "bar"; controller: chat; Layout.fillWidth: true }
            Item { Layout.fillHeight: true }
        }
    })";

using OpenUserMedia = std::function<QCoro::Task<StreamPtr>(Json)>;

// A microphone that opens when the test says so; cameras open at once
// without a track.
class MediaGate : public QObject {
    Q_OBJECT
public:
    int opened = 0;
    bool fail = false;
    OpenUserMedia opener()
    {
        return [this](Json constraints) -> QCoro::Task<StreamPtr> {
            if (constraints.value("audio", Json()) == Json(false))
                co_return std::make_shared<MediaStream>(u"camera"_s);
            ++opened;
            co_await qCoro(this, &MediaGate::release);
            if (fail)
                throw std::runtime_error("microphone in use");
            co_return std::make_shared<MediaStream>(u"mic"_s);
        };
    }
Q_SIGNALS:
    void release();
};

// No microphone on this machine.
OpenUserMedia noMedia()
{
    return [](Json) -> QCoro::Task<StreamPtr> {
        throw std::runtime_error("no microphone");
        co_return StreamPtr();
    };
}

// Group call signals from the members "acct-0", "acct-1", …
Json callSignal(const char* kind, const QString& cid, bool video = false)
{
    Json signal { { "kind", kind }, { "gid", kGid }, { "cid", cid } };
    if (video)
        signal["video"] = true;
    return signal;
}

class GroupCallBarTest : public test::ScreenTest {
protected:
    // Me and the nine others whose call signals the tests hand on.
    static QStringList members()
    {
        QStringList all { kMe };
        for (int i = 0; i < 9; ++i)
            all.append(u"acct-"_s + QString::number(i));
        return all;
    }
    void SetUp() override
    {
        state().update([](AppStateValues& v) { v.accountId = kMe; });
        addChat(Conversation(Contact(kGroupChat, u"Friends"_s, QString()), {}, 0, true,
            Group(kGid, u"Friends"_s, members(), {}, 1, kMe)));
        load(kBar);
        settle();
    }

    GroupCallEngine& engine() { return state().groupCallEngine(); }
    // A group call control as the group road hands it on.
    void control(const QString& from, Json signal, GroupControlOptions options = {})
    {
        signal["op"] = "gcall";
        test::await(state().inbound().groupControls().applyGroupControl(from, kGroupChat, std::move(signal), options));
    }
    // A call of `others` members the group heard of: acct-0's invite and the others' joins.
    void hearCall(bool video, int others)
    {
        const QString cid = u"groupcall-"_s + QString::number(++m_calls).rightJustified(6, u'0');
        control(u"acct-0"_s, callSignal("invite", cid, video));
        for (int i = 1; i < others; ++i)
            control(u"acct-"_s + QString::number(i), callSignal("join", cid));
    }
    void hearCallEnd()
    {
        const std::optional<GroupCallInfo> call = engine().infoFor(kGid);
        Json leave = callSignal("leave", call->cid);
        leave["end"] = true;
        control(u"acct-0"_s, leave);
    }
    GroupCallBarController& bar() { return *find("bar")->property("calls").value<GroupCallBarController*>(); }
    QString callScreens() const
    {
        QStringList names;
        for (const QList<QVariant>& page : m_pages)
            names.append(page.at(1).toString() + u':' + page.at(2).toMap().value(u"callName"_s).toString());
        return names.join(u',');
    }

    test::ManualClock m_clock;
    MediaGate m_media;
    int m_calls = 0;
    QSignalSpy m_pages { HomeRoutes::instance(), &HomeRoutes::pageRequested };
};

TEST_F(GroupCallBarTest, the_bar_shows_the_call_and_two_quick_joins_join_once_then_return)
{
    EXPECT_EQ(visibleNamed(u"group-call-join"_s), nullptr);
    engine().openUserMedia = m_media.opener();
    hearCall(false, 3);
    VELKANI_WAIT_TRUE(visibleNamed(u"group-call-join"_s) != nullptr);
    EXPECT_EQ(bar().line(), u"Voice call · 3 in the call"_s);
    EXPECT_EQ(bar().buttonLabel(), u"Join"_s);

    tapShown("group-call-join");
    VELKANI_WAIT_TRUE(visibleNamed(u"group-call-joining"_s) != nullptr);
    tapShown("group-call-join");
    bar().join();
    EXPECT_EQ(m_media.opened, 1);

    Q_EMIT m_media.release();
    VELKANI_WAIT_EQ(callScreens(), u"GroupCallScreen:Friends"_s);
    EXPECT_TRUE(engine().active());
    VELKANI_WAIT_EQ(bar().buttonLabel(), u"Return"_s);
    EXPECT_EQ(bar().line(), u"Voice call · 4 in the call"_s);
    EXPECT_EQ(visibleNamed(u"group-call-joining"_s), nullptr);

    tapShown("group-call-join");
    VELKANI_WAIT_EQ(m_pages.size(), 2);
    EXPECT_EQ(m_media.opened, 1);
}

TEST_F(GroupCallBarTest, refused_and_failed_joins_say_why)
{
    const struct {
        const char* name;
        bool video;
        int others;
        bool withMedia;
        bool fail;
        QString notice;
    } cases[] = {
        { "a_full_video_call", true, 4, true, false, u"This call is full."_s },
        { "voice_media_that_cannot_open", false, 2, false, false,
            u"Could not join the call — check the microphone permission and your connection, then try again."_s },
        { "a_full_voice_call", false, 8, true, false, u"This call is full."_s },
        { "video_media_that_fail", true, 2, true, true,
            u"Could not join the call — check the microphone and camera permission and your connection, then try "
            u"again."_s },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        m_media.opened = 0;
        m_media.fail = row.fail;
        engine().openUserMedia = row.withMedia ? m_media.opener() : noMedia();
        hearCall(row.video, row.others);
        bar().join();
        if (m_media.opened == 1)
            Q_EMIT m_media.release();
        VELKANI_WAIT_EQ(noticeText(), row.notice);
        EXPECT_FALSE(engine().active());
        EXPECT_FALSE(bar().busy());
        EXPECT_EQ(m_pages.size(), 0);
    }
    // A video call with three others still takes the user.
    m_media.fail = false;
    engine().openUserMedia = m_media.opener();
    hearCall(true, 3);
    bar().join();
    Q_EMIT m_media.release();
    VELKANI_WAIT_TRUE(engine().active());
}

TEST_F(GroupCallBarTest, a_call_that_ended_before_the_tap_says_so)
{
    hearCall(false, 2);
    VELKANI_WAIT_TRUE(bar().shown());
    hearCallEnd();
    bar().join();
    EXPECT_EQ(noticeText(), u"That call has ended."_s);
    EXPECT_EQ(engine().entering(), false);
}

TEST_F(GroupCallBarTest, starts_open_the_call_screen_or_say_why_not)
{
    // No media on this machine: the start fails after opening nothing.
    bar().start(true);
    VELKANI_WAIT_EQ(
        noticeText(), u"Could not start the call — check the microphone and camera permission, then try again."_s);
    bar().start(false);
    VELKANI_WAIT_EQ(noticeText(), u"Could not start the call — check the microphone permission, then try again."_s);

    hearCall(false, 2);
    bar().start(false);
    VELKANI_WAIT_EQ(noticeText(), u"A call is already running — join it from the banner"_s);
    hearCallEnd();

    engine().openUserMedia = m_media.opener();
    bar().start(true);
    Q_EMIT m_media.release();
    VELKANI_WAIT_EQ(callScreens(), u"GroupCallScreen:Friends"_s);
    EXPECT_TRUE(bar().video());
    EXPECT_EQ(bar().buttonLabel(), u"Return"_s);
    bar().start(false);
    VELKANI_WAIT_EQ(noticeText(), u"You are already in a call — leave it to start this one."_s);
}

TEST_F(GroupCallBarTest, an_answered_call_shows_its_screen_once)
{
    engine().openUserMedia = m_media.opener();
    hearCall(false, 2);
    bar().join();
    Q_EMIT m_media.release();
    VELKANI_WAIT_EQ(m_pages.size(), 1);

    state().chats().requestGroupCallScreen(kGid);
    VELKANI_WAIT_EQ(m_pages.size(), 2);
    EXPECT_FALSE(state().chats().wantsGroupCallScreen(kGid));
    state().update([](AppStateValues&) {});
    settle();
    EXPECT_EQ(m_pages.size(), 2);
    EXPECT_EQ(m_media.opened, 1);
}

TEST_F(GroupCallBarTest, the_end_notice_shows_once_and_not_when_stale)
{
    engine().noteForChat(u"This video call is full."_s);
    state().update([](AppStateValues&) {});
    VELKANI_WAIT_EQ(noticeText(), u"This video call is full."_s);
    EXPECT_EQ(engine().takeEndNotice(), std::nullopt);

    engine().noteForChat(u"The call ended."_s);
    m_clock.advance(std::chrono::milliseconds(GroupCallEngine::kEndNoticeMs + 1));
    EXPECT_EQ(engine().takeEndNotice(), std::nullopt);
}

TEST_F(GroupCallBarTest, a_known_call_over_two_hours_old_is_forgotten)
{
    engine().openUserMedia = m_media.opener();
    hearCall(false, 2);
    m_clock.advance(std::chrono::seconds(GroupCallEngine::kStaleCallS));
    state().update([](AppStateValues&) {});
    VELKANI_WAIT_TRUE(bar().shown());
    bar().start(false);
    VELKANI_WAIT_EQ(noticeText(), u"A call is already running — join it from the banner"_s);

    // One second later the bar's next build finds no call, a join says it
    // ended and a start goes ahead.
    m_clock.advance(1s);
    state().update([](AppStateValues&) {});
    VELKANI_WAIT_TRUE(!bar().shown());
    hearCall(false, 2);
    m_clock.advance(std::chrono::seconds(GroupCallEngine::kStaleCallS + 1));
    bar().join();
    EXPECT_EQ(noticeText(), u"That call has ended."_s);
    EXPECT_EQ(m_media.opened, 0);
    bar().start(false);
    Q_EMIT m_media.release();
    VELKANI_WAIT_EQ(callScreens(), u"GroupCallScreen:Friends"_s);
    EXPECT_EQ(engine().infoFor(kGid)->members, QSet<QString> { kMe });
    EXPECT_EQ(bar().buttonLabel(), u"Return"_s);
}

TEST_F(GroupCallBarTest, the_groups_call_signals_reach_the_engine_and_ring_only_for_a_call_it_did_not_know)
{
    hearCall(false, 2);
    ASSERT_TRUE(engine().infoFor(kGid));
    EXPECT_EQ(engine().infoFor(kGid)->members, (QSet<QString> { u"acct-0"_s, u"acct-1"_s }));
    GroupRings& rings = state().calls().groupRings();
    EXPECT_TRUE(rings.ringing(kGid));
    const QString cid = engine().infoFor(kGid)->cid;

    // A signal naming another group changes nothing here.
    Json elsewhere = callSignal("leave", cid);
    elsewhere["gid"] = "other";
    elsewhere["end"] = true;
    control(u"acct-0"_s, elsewhere);
    EXPECT_TRUE(engine().infoFor(kGid));

    // My other device's join puts me in the call's members and ends the ring here.
    control(kMe, callSignal("join", cid), { .selfSync = true });
    EXPECT_TRUE(engine().infoFor(kGid)->members.contains(kMe));
    hearCallEnd();
    EXPECT_FALSE(engine().infoFor(kGid));
    EXPECT_FALSE(rings.ringing(kGid));
}

} // namespace

#include "group_call_bar_test.moc"
