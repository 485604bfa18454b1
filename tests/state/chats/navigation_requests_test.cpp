// The one-shot requests a notification leaves for the home screen: the
// launch payloads, the missed-call and push taps, the conversation target's
// minute, ring actions from the background and their age, and the desktop
// list switch whose save fails. Taps go through the real PushService to the
// fake notification service on a private bus, time through the manual clock.

#include "app/data/data_errors.h"
#include "app/desktop/push_service.h"
#include "app/state/chats/chats_family.h"
#include "app/state/road/message_notifications.h"
#include "tests/state/notifications_fixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// The fixture reads back what a tap or launch payload asked of the home screen. Tests feed a
// payload, a bus action or a direct handler call into the state, then collect the pending requests
// with takeAll and compare them as one value. Taking a request also removes it, so each comparison
// leaves the state empty for the next step. Log entries show which handler ran, and the manual
// clock sets the age of targets and ring actions.
class NavigationRequestsTest : public NotificationsTest {
protected:
    static qint64 now() { return Clock::instance().nowMs(); }
    // Every request the home screen would take now, each taken once.
    struct Taken {
        // The defaults mean that nothing was asked. With the generated comparison a test names
        // just the requests it expects, and any other one that turns up makes the values differ.
        bool chats = false;
        bool calls = false;
        std::optional<QString> callPeer;
        std::optional<QString> chat;
        std::optional<QString> jump;
        std::optional<QString> echo;
        std::optional<QString> ping;
        bool data = false;
        bool operator==(const Taken&) const = default;
    };
    Taken takeAll()
    {
        Taken t;
        t.chats = m_state->takeNavToChats();
        t.calls = m_state->takeNavToCalls();
        t.callPeer = m_state->chats().takeNavToCallPeer();
        // The conversation has to be taken first, since the jump to a message is looked up within
        // it. With no conversation, both fields stay empty.
        if (const std::optional<Conversation> c = m_state->takeNavToConvo()) {
            t.chat = c->contact().id();
            t.jump = m_state->takeNavJumpMessage(*c);
        }
        t.echo = m_state->takeNavToEcho();
        t.ping = m_state->chats().takeNavToPing();
        t.data = m_state->chats().takeNavToData();
        return t;
    }
};

TEST_F(NavigationRequestsTest, each_launch_payload_leaves_its_own_requests_and_unknown_or_empty_ones_none)
{
    load();
    struct Row {
        QString payload;
        Taken taken;
        const char* log; // the "notif" action logged, none when empty
    };
    // Two rows trace a msg payload: with #e:w2 after the account it also asks for a jump, to
    // message c-alice-m2, and without it just the chat opens. A msg payload with no account asks
    // for nothing. Keep wake:msg last, as the checks after the loop read the final wake entry.
    const auto rows = std::vector<Row> {
        { u"missed"_s, { .calls = true }, "cold_missed_tap" },
        { u"missed:"_s + kBob, { .calls = true, .callPeer = kBob }, "cold_missed_tap" },
        { u"ping:p17"_s, { .ping = u"p17"_s, .data = true }, "cold_ping_tap" },
        { u"echo:e9"_s, { .echo = u"e9"_s }, "" },
        { u"wake:call"_s, { .calls = true }, "cold_wake_tap" },
        { u"security"_s, {}, "cold_security_tap" },
        { u"msg:"_s, {}, "" },
        { u"msg:"_s + kAlice + u"#e:w2"_s, { .chats = true, .chat = u"c-alice"_s, .jump = u"c-alice-m2"_s },
            "cold_open_tap" },
        { u"msg:"_s + kBob, { .chats = true, .chat = u"c-bob"_s }, "cold_open_tap" },
        { u"hello"_s, {}, "" },
        { QString(), {}, "" },
        { u"wake:msg"_s, { .chats = true }, "cold_wake_tap" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.payload.toStdString());
        // The mark limits the search to events logged from here on, so earlier rows do not count.
        const size_t mark = logMark();
        m_state->chats().notificationTaps().followLaunch(row.payload);
        // Emptying the requests here also keeps one row's leftovers out of the next.
        EXPECT_EQ(takeAll(), row.taken);
        QStringList cold;
        for (const DiagEvent& e : eventsOf(u"notif"_s, mark)) {
            // Other notif events may be logged along the way; the cold_ prefix picks those of a
            // launch.
            if (e.action.startsWith(u"cold_"))
                cold.append(e.action);
        }
        // An empty text starts with the zero character, so such a row expects no cold event at
        // all.
        EXPECT_EQ(cold, *row.log ? QStringList { QString::fromLatin1(row.log) } : QStringList {});
    }
    EXPECT_EQ(logged(u"notif"_s, u"cold_open_tap").front(), R"({"to":"acct-a","edit":true})");
    EXPECT_EQ(logged(u"notif"_s, u"cold_wake_tap").back(), R"({"p":"wake:msg"})");
    EXPECT_TRUE(m_state->messageNotifications().wakeArmed());
}

TEST_F(NavigationRequestsTest, a_missed_call_tap_asks_for_the_calls_tab_at_its_peer)
{
    load();
    await(PushService::showMissedCall(u"Bob"_s, kBob, false));
    settle();
    const int id = PushService::missedIdFor(kBob);
    // The notification service gives its own id, which the tap below must use. Zero would mean
    // that nothing was shown, so the test stops here.
    ASSERT_NE(serverIdOf(id), 0u);
    m_bus.invoke(serverIdOf(id), u"default"_s);
    // The tap travels over the bus and arrives later, hence the wait.
    VELKANI_WAIT_EQ(count(u"notif"_s, u"missed_tap"), 1u);
    EXPECT_EQ(logged(u"notif"_s, u"missed_tap"), std::vector<std::string> { R"({"to":"acct-b"})" });
    EXPECT_EQ(takeAll(), (Taken { .calls = true, .callPeer = kBob }));

    // A tap without a peer still opens the calls tab, but names nobody.
    m_state->chats()._onMissedTap(std::nullopt);
    EXPECT_EQ(logged(u"notif"_s, u"missed_tap").back(), "null");
    EXPECT_EQ(takeAll(), (Taken { .calls = true }));
}

TEST_F(NavigationRequestsTest, a_push_tap_opens_its_conversation_or_else_the_tab_of_its_kind)
{
    load();
    // A shown notification brings the count to 1, so that the tap's reset to 0 can be seen.
    m_state->_maybeNotifyMessage(chat(u"c-alice"_s), u"hi"_s, false, u"w1"_s);
    ASSERT_EQ(m_state->messageNotifications().countOf(kAlice), 1);
    m_state->chats()._onPushTap(u"msg"_s, kAlice);
    EXPECT_EQ(m_state->messageNotifications().countOf(kAlice), 0);
    EXPECT_EQ(takeAll(), (Taken { .chats = true, .chat = u"c-alice"_s }));
    m_state->chats()._onPushTap(u"call"_s, std::nullopt);
    EXPECT_EQ(takeAll(), (Taken { .calls = true }));
    // With no account there is no conversation to open: the chats tab is asked for and the wake is
    // armed.
    m_state->chats()._onPushTap(u"msg"_s, std::nullopt);
    EXPECT_EQ(takeAll(), (Taken { .chats = true }));
    EXPECT_TRUE(m_state->messageNotifications().wakeArmed());
    // A security tap is logged but asks the home screen for nothing.
    m_state->chats()._onPushTap(u"security"_s, std::nullopt);
    EXPECT_EQ(count(u"notif"_s, u"security_tap"), 1u);
    EXPECT_EQ(takeAll(), Taken {});
}

TEST_F(NavigationRequestsTest, a_conversation_target_is_taken_until_60_000_ms_and_waits_inside_them_for_its_chat)
{
    load();
    m_state->_openConvoFromNotification(kAlice);
    // The limit is inclusive: a target exactly 60,000 ms old is still taken, and one millisecond
    // more, as in the next step, drops it and logs the expiry.
    m_clock.advance(60'000ms);
    const std::optional<Conversation> atLimit = m_state->takeNavToConvo();
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->contact().id(), u"c-alice"_s);

    // Opening again starts a new minute, although the clock has already moved on.
    m_state->_openConvoFromNotification(kAlice);
    m_clock.advance(60'001ms);
    EXPECT_FALSE(m_state->takeNavToConvo());
    EXPECT_EQ(logged(u"notif"_s, u"open_target_expired"), std::vector<std::string> { R"({"to":"acct-a"})" });

    m_state->_openConvoFromNotification(u"acct-late"_s);
    m_clock.advance(59s);
    // No chat has this account yet. The call returns nothing but must keep the target, or the chat
    // added next would never open.
    EXPECT_FALSE(m_state->takeNavToConvo());
    m_state->conversations().append(Conversation(Contact(u"c-late"_s, u"Late"_s, {}, false, u"acct-late"_s), {}));
    // 59 s and 1 s make 60,000 ms, the last moment at which the target still holds.
    m_clock.advance(1s);
    const std::optional<Conversation> late = m_state->takeNavToConvo();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->contact().id(), u"c-late"_s);
    // The one expiry is from the earlier step; waiting for a chat is not logged as one.
    EXPECT_EQ(count(u"notif"_s, u"open_target_expired"), 1u);
}

TEST_F(NavigationRequestsTest, a_ring_action_older_than_60_000_ms_is_only_logged_and_lost_runs_at_any_age)
{
    load();
    std::vector<std::pair<std::optional<QString>, QString>> handed;
    QObject::connect(m_state.get(), &AppState::ringActionRequested,
        [&](const std::optional<QString>& key, const QString& action) { handed.emplace_back(key, action); });
    // No age stands for an action that came without a time, and no handedOn means that the signal
    // must stay silent.
    struct Row {
        const char* action;
        std::optional<qint64> ageMs;
        std::optional<QString> handedOn;
        bool stale;
    };
    // An answer at 60,000 ms is handed on and a decline at 60,001 ms is stale. An open without a
    // time is not treated as old. The lost row is twice the limit and still not stale, but like
    // wake it sends no signal.
    const Row rows[] = {
        { "answer", 60'000, u"ring_answer"_s, false },
        { "decline", 60'001, std::nullopt, true },
        { "open", std::nullopt, u"ring_open"_s, false },
        { "lost", 120'000, std::nullopt, false },
        { "wake", 1'000, std::nullopt, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        handed.clear();
        // The count is taken before each action, so the check below sees just this row's change.
        const size_t stale = count(u"call"_s, u"ring_action_stale");
        const std::optional<qint64> at = row.ageMs ? std::optional(now() - *row.ageMs) : std::nullopt;
        m_state->chats()._onBackgroundRingAction(QString::fromLatin1(row.action), u"k1"_s, at);
        const auto expected = row.handedOn ? std::vector { std::pair(std::optional(u"k1"_s), *row.handedOn) }
                                           : std::vector<std::pair<std::optional<QString>, QString>> {};
        EXPECT_EQ(handed, expected);
        EXPECT_EQ(count(u"call"_s, u"ring_action_stale") - stale, row.stale ? 1u : 0u);
    }
    EXPECT_EQ(logged(u"call"_s, u"ring_action_stale"), std::vector<std::string> { R"({"a":"decline"})" });
    EXPECT_EQ(logged(u"call"_s, u"ring_wake"), std::vector<std::string> { R"({"k":"wake","cid":true})" });
}

// Storage that refuses to write one key and keeps everything else in the
// fixture's memory.
class RefusingBackend final : public SecureBackend {
public:
    // The backend keeps a reference to the fixture's memory and does not own it, so that memory
    // must outlive this object.
    RefusingBackend(MemorySecureBackend& memory, QString refused) : m_memory(memory), m_refused(std::move(refused)) { }
    QCoro::Task<std::optional<QString>> read(QString key) override { return m_memory.read(std::move(key)); }
    QCoro::Task<> write(QString key, QString value) override
    {
        // Matching the end of the key also catches it when something is put in front of the name.
        // As this function is no coroutine, the exception leaves the call itself, before there is
        // a task to await.
        if (key.endsWith(m_refused))
            throw SecureStoreError("refused");
        return m_memory.write(std::move(key), std::move(value));
    }
    QCoro::Task<> remove(QString key) override { return m_memory.remove(std::move(key)); }
    QCoro::Task<Entries> readAll() override { return m_memory.readAll(); }

private:
    MemorySecureBackend& m_memory;
    QString m_refused;
};

TEST_F(NavigationRequestsTest, a_desktop_list_switch_whose_save_fails_is_logged_and_kept_in_memory)
{
    RefusingBackend refusing(StateTest::m_backend, u"velkani.desktop_list_hidden"_s);
    // The refusing storage is put in place before load, so the state meets it from the start.
    SecureBackend::setInstance(&refusing);
    load();
    m_state->chats().setDesktopListHidden(true);
    VELKANI_WAIT_EQ(count(u"ui"_s, u"list_hidden_save_fail"), 1u);
    // The log carries the type of the error, not its message.
    EXPECT_EQ(logged(u"ui"_s, u"list_hidden_save_fail"), std::vector<std::string> { R"({"e":"SecureStoreError"})" });
    // The choice holds for the running app even though it was not saved; the next line confirms
    // that nothing reached the storage.
    EXPECT_TRUE(m_state->chats().desktopListHidden());
    EXPECT_FALSE(stored(u"velkani.desktop_list_hidden"_s));
    // The order matters: the store is closed and the state dropped while the refusing storage
    // still exists, then the fixture's own is put back. The object is local, so the global pointer
    // would otherwise dangle once the test ends.
    await(m_state->messageStore().close());
    m_state.reset();
    SecureBackend::setInstance(&(StateTest::m_backend));
}

} // namespace
} // namespace velkani::test
