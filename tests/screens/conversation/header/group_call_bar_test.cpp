// The group call bar and its start and join over a headless state and the
// group call engine with a media opener the test holds open: the bar's line
// and button, one join for two quick taps, "Return" in the call without a
// second join, a full call, a call that ended, media that cannot open, the
// answered call's screen taken once, the end notice while it is fresh, and
// known calls that went stale after two hours forgotten unless the user is
// in them.
#include "app/calls/group_call_engine.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/models/conversation.h"
#include "app/screens/conversation/header/group_call_bar.h"
#include "app/screens/home/home_routes.h"
#include "app/state/chats/chats_family.h"
#include "tests/screens/screen_fixture.h"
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

// Media that open when the test says so.
class MediaGate : public QObject {
    Q_OBJECT
public:
    int opened = 0;
    bool fail = false;
    GroupCallEngine::MediaOpener opener()
    {
        return [this](bool) -> QCoro::Task<> {
            ++opened;
            co_await qCoro(this, &MediaGate::release);
            if (fail)
                throw GroupCallMediaError();
        };
    }
Q_SIGNALS:
    void release();
};

GroupCallInfo call(bool video, int others)
{
    GroupCallInfo info { u"call-1"_s, video, {} };
    for (int i = 0; i < others; ++i)
        info.members.insert(u"acct-"_s + QString::number(i));
    return info;
}

class GroupCallBarTest : public test::ScreenTest {
protected:
    void SetUp() override
    {
        state().update([](AppStateValues& v) { v.accountId = kMe; });
        addChat(Conversation(Contact(kGroupChat, u"Friends"_s, QString()), {}, 0, true,
            Group(kGid, u"Friends"_s, { kMe, u"acct-0"_s }, {}, 1, kMe)));
        load(kBar);
        settle();
    }

    GroupCallEngine& engine() { return state().groupCallEngine(); }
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
    QSignalSpy m_pages { HomeRoutes::instance(), &HomeRoutes::pageRequested };
};

TEST_F(GroupCallBarTest, the_bar_shows_the_call_and_two_quick_joins_join_once_then_return)
{
    EXPECT_EQ(visibleNamed(u"group-call-join"_s), nullptr);
    engine().setMediaOpener(m_media.opener());
    engine().noteCall(kGid, call(false, 3));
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
        GroupCallInfo info;
        bool withMedia;
        bool fail;
        QString notice;
    } cases[] = {
        { "a_full_video_call", call(true, 4), true, false, u"This call is full."_s },
        { "voice_media_that_cannot_open", call(false, 2), false, false,
            u"Could not join the call — check the microphone permission and your connection, then try again."_s },
        { "a_full_voice_call", call(false, 8), true, false, u"This call is full."_s },
        { "video_media_that_fail", call(true, 2), true, true,
            u"Could not join the call — check the microphone and camera permission and your connection, then try "
            u"again."_s },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        m_media.opened = 0;
        m_media.fail = row.fail;
        engine().setMediaOpener(row.withMedia ? m_media.opener() : GroupCallEngine::MediaOpener());
        engine().noteCall(kGid, row.info);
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
    engine().setMediaOpener(m_media.opener());
    engine().noteCall(kGid, call(true, 3));
    bar().join();
    Q_EMIT m_media.release();
    VELKANI_WAIT_TRUE(engine().active());
}

TEST_F(GroupCallBarTest, a_call_that_ended_before_the_tap_says_so)
{
    engine().noteCall(kGid, call(false, 2));
    VELKANI_WAIT_TRUE(bar().shown());
    engine().callEnded(kGid);
    bar().join();
    EXPECT_EQ(noticeText(), u"That call has ended."_s);
    EXPECT_EQ(engine().joining(), false);
}

TEST_F(GroupCallBarTest, starts_open_the_call_screen_or_say_why_not)
{
    // No media on this machine: the start fails after opening nothing.
    bar().start(true);
    VELKANI_WAIT_EQ(
        noticeText(), u"Could not start the call — check the microphone and camera permission, then try again."_s);
    bar().start(false);
    VELKANI_WAIT_EQ(noticeText(), u"Could not start the call — check the microphone permission, then try again."_s);

    engine().noteCall(kGid, call(false, 2));
    bar().start(false);
    VELKANI_WAIT_EQ(noticeText(), u"A call is already running — join it from the banner"_s);
    engine().callEnded(kGid);

    engine().setMediaOpener(m_media.opener());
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
    engine().setMediaOpener(m_media.opener());
    engine().noteCall(kGid, call(false, 2));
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
    engine().setEndNotice(u"This video call is full."_s);
    state().update([](AppStateValues&) {});
    VELKANI_WAIT_EQ(noticeText(), u"This video call is full."_s);
    EXPECT_EQ(engine().takeEndNotice(), std::nullopt);

    engine().setEndNotice(u"The call ended."_s);
    m_clock.advance(std::chrono::milliseconds(GroupCallEngine::kEndNoticeMs + 1));
    EXPECT_EQ(engine().takeEndNotice(), std::nullopt);
}

TEST_F(GroupCallBarTest, a_known_call_over_two_hours_old_is_forgotten_unless_the_user_is_in_it)
{
    engine().setMediaOpener(m_media.opener());
    engine().noteCall(kGid, call(false, 2));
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
    engine().noteCall(kGid, call(false, 2));
    m_clock.advance(std::chrono::seconds(GroupCallEngine::kStaleCallS + 1));
    bar().join();
    EXPECT_EQ(noticeText(), u"That call has ended."_s);
    EXPECT_EQ(m_media.opened, 0);
    bar().start(false);
    Q_EMIT m_media.release();
    VELKANI_WAIT_EQ(callScreens(), u"GroupCallScreen:Friends"_s);

    // The user's own call stays however long it runs.
    m_clock.advance(std::chrono::seconds(3 * GroupCallEngine::kStaleCallS));
    ASSERT_TRUE(engine().infoFor(kGid));
    EXPECT_EQ(engine().infoFor(kGid)->members, QSet<QString> { kMe });
    EXPECT_EQ(bar().buttonLabel(), u"Return"_s);
}

} // namespace

#include "group_call_bar_test.moc"
