// Message notifications through the real PushService to a fake desktop
// notification service: one notification per conversation key with its
// count, the policies, withdrawal, clearing, the actions (refused while
// locked), the wake landing on the manual clock, and the avatar read back
// with python3-PIL.

#include "app/desktop/push_service.h"
#include "app/net/transport/deployment.h"
#include "app/state/chats/chats_family.h"
#include "app/state/prefs/prefs_family.h"
#include "app/state/road/notification_avatar.h"
#include "app/util/call_actions.h"
#include "tests/state/notifications_fixture.h"
#include "tests/support/python_oracle.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// The tests call the state's own entry points and then read back the state, the log and the fake
// service. Lines and counts are current as soon as notify() returns. Posting to the service
// finishes later, so checks on the log or on service records need a wait or settle() first.
class MessageNotificationsTest : public NotificationsTest {
protected:
    const MessageNotifications& notifications() { return m_state->messageNotifications(); }
    // The contact id picks the chat, while the results are looked up by conversation key, so
    // c-alice is notified and kAlice is queried. The wire names one message: passing the same
    // string to _retractMsgNotif withdraws that line, and for an edit it leads the tap to the
    // edited message.
    void notify(const QString& contactId, const QString& text, const QString& wire, bool edit = false)
    {
        m_state->_maybeNotifyMessage(chat(contactId), text, edit, wire);
    }
    // Taps the notification shown under the app id, as a click would.
    void tap(int appId, const QString& action = u"default"_s)
    {
        // App ids such as 4000 are the state's own; the service hands out different ones, so the
        // id is resolved at the moment of the tap. Zero means nothing is showing under that app
        // id. The assertion leaves only this helper, so the calling test carries on after a
        // failure here.
        const uint serverId = serverIdOf(appId);
        ASSERT_NE(serverId, 0u);
        m_bus.invoke(serverId, action);
    }
    // The texts the user sent, by chat.
    std::vector<std::pair<QString, QString>> sent()
    {
        // Every chat is searched, so a reply that landed in the wrong conversation shows up too.
        std::vector<std::pair<QString, QString>> texts;
        for (const Conversation& c : m_state->conversations()) {
            for (const Message& m : c.messages()) {
                if (m.mine())
                    texts.emplace_back(c.contact().id(), m.text());
            }
        }
        return texts;
    }
};

TEST_F(MessageNotificationsTest, three_background_messages_of_one_contact_are_one_notification_replaced_with_the_count)
{
    load();
    notify(u"c-alice"_s, u"first"_s, u"w1"_s);
    notify(u"c-alice"_s, u"second"_s, u"w2"_s);
    notify(u"c-alice"_s, u"third"_s, u"w3"_s);
    VELKANI_WAIT_EQ(count(u"notif"_s, u"msg_shown"), 3u);
    settle();

    // Ids are handed out in the order in which conversations first notify: Alice gets 4000 here,
    // then Bob 4001 and the group 4002 below.
    EXPECT_EQ(notifications().idOf(kAlice), 4000);
    const std::vector<Json> shown = notifiesOf(4000);
    ASSERT_EQ(shown.size(), 3u);
    // In the desktop notification protocol, a replaces value of 0 asks for a new notification. The
    // equal ids checked in the loop show that the later posts updated it instead of stacking up.
    EXPECT_EQ(shown[0]["replaces"], 0);
    for (const Json& n : shown) {
        EXPECT_EQ(n["id"], shown[0]["id"]); // the same notification, replaced
        EXPECT_EQ(n["summary"], ":Alice"); // the nickname: Alice announced no handle
    }
    // The count is added from the second message on; a single message is shown as its bare text.
    EXPECT_EQ(shown[0]["body"], "first");
    EXPECT_EQ(shown[1]["body"], "second  ·  2 new");
    EXPECT_EQ(shown[2]["body"], "third  ·  3 new");
    EXPECT_EQ(logged(u"notif"_s, u"msg_shown").back(), R"({"from":"acct-a","n":3,"av":false})");

    // The payload names the account: a tap opens Alice's chat.
    tap(4000);
    VELKANI_WAIT_EQ(count(u"notif"_s, u"open_tap"), 1u);
    const std::optional<Conversation> opened = m_state->takeNavToConvo();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->contact().id(), u"c-alice"_s);
    EXPECT_TRUE(m_state->takeNavToChats());
    EXPECT_FALSE(m_state->takeNavToConvo()); // one shot
    // The tap alone resets the count; the test never marks the chat read itself.
    EXPECT_EQ(notifications().countOf(kAlice), 0);

    notify(u"c-bob"_s, u"hi"_s, u"w1"_s);
    notify(kGroup, u"all"_s, u"w1"_s);
    EXPECT_EQ(notifications().idOf(kBob), 4001);
    EXPECT_EQ(notifications().idOf(kGroup), 4002);
    // The count went back to zero with the tap, but the key keeps its id, so a fourth message does
    // not take 4003.
    notify(u"c-alice"_s, u"again"_s, u"w4"_s);
    EXPECT_EQ(notifications().idOf(kAlice), 4000); // assigned once per run
    // This contact has no account, hence no conversation key. Asking by contact id shows that it
    // is not used as a substitute key.
    notify(u"c-local"_s, u"no account"_s, u"w1"_s);
    EXPECT_FALSE(notifications().idOf(u"c-local"_s));
}

TEST_F(MessageNotificationsTest, the_65th_line_drops_the_oldest_and_the_last_7_are_handed_over)
{
    load();
    for (int i = 1; i <= 65; ++i)
        notify(u"c-bob"_s, u"line %1"_s.arg(i), u"w%1"_s.arg(i));
    const QStringList lines = notifications().linesOf(kBob);
    ASSERT_EQ(lines.size(), 64);
    EXPECT_EQ(lines.first(), u"line 2"_s);
    EXPECT_EQ(lines.last(), u"line 65"_s);
    EXPECT_EQ(notifications().shownLinesOf(kBob),
        (QStringList {
            u"line 59"_s, u"line 60"_s, u"line 61"_s, u"line 62"_s, u"line 63"_s, u"line 64"_s, u"line 65"_s }));
    // The count is kept apart from the stored lines, so it goes on past the cap of 64.
    EXPECT_EQ(notifications().countOf(kBob), 65);
}

TEST_F(MessageNotificationsTest, policies_previews_and_phases_decide_the_line_or_silence)
{
    load();
    // The defaults describe the plain case: policy all, app in the background, no chat open,
    // previews on. A row sets only what differs from that. Designated initializers must follow the
    // order of declaration, so a new field's position here decides where rows may name it.
    struct Row {
        const char* name;
        QString policy = u"all"_s;
        bool foreground = false;
        std::optional<QString> openChat;
        bool muted = false;
        bool request = false;
        bool previews = true;
        bool edit = false;
        QString text = u"see you at six"_s;
        LostPhase phase = LostPhase::none;
        std::optional<QString> line; // none: nothing notified
        std::optional<std::string> suppressed; // the logged reason
    };
    // Being open is not enough to silence a chat: it must also be in front. Alice's chat open
    // behind still notifies, and so does Alice while Bob's chat is the one in front. A row with
    // neither line nor suppressed expects silence without a log entry, as for muted and the lost
    // phase.
    const Row rows[] = {
        { .name = "all, background", .line = u"see you at six"_s },
        { .name = "all, that chat open in front",
            .foreground = true,
            .openChat = u"c-alice"_s,
            .suppressed = R"({"why":"active_chat","from":"acct-a"})" },
        { .name = "all, that chat open behind", .openChat = u"c-alice"_s, .line = u"see you at six"_s },
        { .name = "all, another chat open in front",
            .foreground = true,
            .openChat = u"c-bob"_s,
            .line = u"see you at six"_s },
        { .name = "bg in front",
            .policy = u"bg"_s,
            .foreground = true,
            .suppressed = R"({"why":"resumed_bg_only","from":"acct-a"})" },
        { .name = "bg behind", .policy = u"bg"_s, .line = u"see you at six"_s },
        { .name = "off", .policy = u"off"_s, .suppressed = R"({"why":"policy_off","from":"acct-a"})" },
        { .name = "muted: nothing, no log", .muted = true },
        { .name = "a request", .request = true, .line = u"New message"_s },
        { .name = "previews off", .previews = false, .line = u"New message"_s },
        { .name = "an edit", .edit = true, .line = u"Edited: see you at six"_s },
        { .name = "an edit, previews off", .previews = false, .edit = true, .line = u"Edited a message"_s },
        { .name = "an empty text", .text = QString(), .line = u"New message"_s },
        { .name = "blurred flagged text", .text = u"kys"_s, .line = u"New message"_s },
        { .name = "lost phase", .phase = LostPhase::securing },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one state. Without this, lines from the previous row would still be
        // stored and the comparison with a single line would fail.
        m_state->_clearAllMsgNotifs();
        m_state->prefs().setNotifyPolicy(row.policy);
        m_state->prefs().setShowMessagePreviews(row.previews);
        setForeground(row.foreground);
        if (row.openChat)
            m_state->setOpenChatId(*row.openChat);
        else
            m_state->closeOpenChat(m_state->openChatId().value_or(QString()));
        // The mute can only be toggled, so it is compared first. It flips on for the muted row and
        // back off for the row after it; an unconditional call would alternate from row to row.
        if (row.muted != m_state->isMutedChat(u"c-alice"_s))
            await(m_state->chats().toggleMute(chat(u"c-alice"_s)));
        if (row.request)
            m_state->placement().pendingRequests.insert(kAlice);
        else
            m_state->placement().pendingRequests.remove(kAlice);
        m_state->update([&](AppStateValues& v) { v.lostPhase = row.phase; });
        // The log grows across the rows, so each row is judged by the change from these counts and
        // not by totals.
        const size_t suppressedBefore = count(u"notif"_s, u"suppressed");
        const size_t shownBefore = count(u"notif"_s, u"msg_shown");

        notify(u"c-alice"_s, row.text, u"w9"_s, row.edit);

        if (row.line) {
            EXPECT_EQ(notifications().linesOf(kAlice), QStringList { *row.line });
            // The line is already stored at this point, but the post is logged only later, hence
            // the wait.
            VELKANI_WAIT_EQ(count(u"notif"_s, u"msg_shown"), shownBefore + 1);
        } else {
            // Silence can only be checked once pending work has run; without settling, a late post
            // would slip past these checks.
            settle();
            EXPECT_TRUE(notifications().linesOf(kAlice).isEmpty());
            EXPECT_EQ(count(u"notif"_s, u"msg_shown"), shownBefore);
        }
        if (row.suppressed)
            EXPECT_EQ(logged(u"notif"_s, u"suppressed").back(), *row.suppressed);
        else
            EXPECT_EQ(count(u"notif"_s, u"suppressed"), suppressedBefore);
    }
}

TEST_F(MessageNotificationsTest, an_edit_carries_its_wire_and_the_tap_jumps_to_the_edited_message)
{
    load();
    notify(u"c-alice"_s, u"fixed typo"_s, u"w2"_s, true);
    VELKANI_WAIT_EQ(count(u"notif"_s, u"msg_shown"), 1u);
    settle();
    ASSERT_EQ(notifiesOf(4000).size(), 1u);
    EXPECT_EQ(notifiesOf(4000)[0]["body"], "Edited: fixed typo");
    tap(4000);
    VELKANI_WAIT_EQ(count(u"notif"_s, u"open_tap"), 1u);
    const std::optional<Conversation> opened = m_state->takeNavToConvo();
    ASSERT_TRUE(opened);
    // The wire w2 given with the edit is resolved to the chat's own message id. The jump is asked
    // for with the conversation taken just before, and it is handed out once: the second request
    // finds nothing.
    EXPECT_EQ(m_state->takeNavJumpMessage(*opened), u"c-alice-m2"_s);
    EXPECT_FALSE(m_state->takeNavJumpMessage(*opened));
}

TEST_F(MessageNotificationsTest, a_target_not_listed_yet_waits_for_the_next_build_until_it_expires)
{
    load();
    m_state->_openConvoFromNotification(u"acct-late"_s);
    // Finding no match does not use up the target. It stays pending, so the same call succeeds
    // once a conversation with that account is in the list, and only that success consumes it.
    EXPECT_FALSE(m_state->takeNavToConvo());
    m_state->conversations().append(Conversation(Contact(u"c-late"_s, u"Late"_s, {}, false, u"acct-late"_s), {}));
    const std::optional<Conversation> opened = m_state->takeNavToConvo();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->contact().id(), u"c-late"_s);
    EXPECT_FALSE(m_state->takeNavToConvo());

    m_state->_openConvoFromNotification(u"acct-never"_s);
    // The target is one millisecond past a minute old. The log entry carries a shortened key:
    // acct-never appears as acct-n.
    m_clock.advance(60'001ms);
    EXPECT_FALSE(m_state->takeNavToConvo());
    EXPECT_EQ(logged(u"notif"_s, u"open_target_expired"), std::vector<std::string> { R"({"to":"acct-n"})" });
}

TEST_F(MessageNotificationsTest, retracting_one_of_three_reposts_quietly_with_two_and_the_only_one_clears)
{
    load();
    notify(u"c-alice"_s, u"first"_s, u"w1"_s);
    notify(u"c-alice"_s, u"second"_s, u"w2"_s);
    notify(u"c-alice"_s, u"third"_s, u"w3"_s);
    notify(u"c-bob"_s, u"only"_s, u"w1"_s);
    VELKANI_WAIT_EQ(count(u"notif"_s, u"msg_shown"), 4u);

    // No line has this wire, so nothing changes and nothing is logged: the only msg_retracted
    // entry below, with two left, comes from w3.
    m_state->_retractMsgNotif(chat(u"c-alice"_s), u"w-unknown"_s);
    m_state->_retractMsgNotif(chat(u"c-alice"_s), u"w3"_s);
    VELKANI_WAIT_EQ(count(u"notif"_s, u"msg_reposted"), 1u);
    settle();
    EXPECT_EQ(logged(u"notif"_s, u"msg_retracted"), std::vector<std::string> { R"({"left":2})" });
    EXPECT_EQ(notifications().countOf(kAlice), 2);
    EXPECT_EQ(notifications().linesOf(kAlice), (QStringList { u"first"_s, u"second"_s }));
    const std::vector<Json> alice = notifiesOf(4000);
    // Three posts plus the repost. The withdrawn line was the newest, so the text falls back to
    // the second message with a count of 2.
    ASSERT_EQ(alice.size(), 4u);
    EXPECT_EQ(alice.back()["body"], "second  ·  2 new");
    // The repost brings no news, so it asks the service to stay silent. The third original post,
    // at index 2, carries no such hint.
    EXPECT_EQ(alice.back()["hints"]["suppress-sound"], true);
    EXPECT_FALSE(alice[2]["hints"].contains("suppress-sound"));

    // The service's id is read before the withdrawal, because afterwards no notification is shown
    // under 4001 to look it up by.
    const uint bob = serverIdOf(4001);
    m_state->_retractMsgNotif(chat(u"c-bob"_s), u"w1"_s);
    settle();
    EXPECT_EQ(logged(u"notif"_s, u"msg_retracted").back(), R"({"left":0})");
    EXPECT_EQ(notifications().countOf(kBob), 0);
    const std::vector<Json> closes = records("close");
    // Only Bob's notification is closed. Alice's still had lines left and was replaced in place.
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]["id"], bob);
}

TEST_F(MessageNotificationsTest, clearing_all_on_resume_cancels_every_notification_and_drops_a_post_in_preparation)
{
    const QString picture = pictureFolder() + u"/bob.png"_s;
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(picture));
    // Stored before load(), as in the other avatar tests, so that the loaded state already knows
    // the picture.
    putPeerAvatars({ { kBob, picture } });
    load();
    notify(u"c-alice"_s, u"first"_s, u"w1"_s);
    VELKANI_WAIT_EQ(count(u"notif"_s, u"msg_shown"), 1u);
    // Bob's post waits for his picture to be rendered.
    notify(u"c-bob"_s, u"with a picture"_s, u"w1"_s);
    // This must follow the notify directly. Any wait in between would run the event loop and could
    // let Bob's post finish, leaving nothing in preparation to drop.
    m_state->onAppResumed();
    VELKANI_WAIT_EQ(count(u"notif"_s, u"msg_stale_skip"), 1u);
    settle();
    EXPECT_EQ(logged(u"notif"_s, u"msg_stale_skip"), std::vector<std::string> { R"({"from":"acct-b"})" });
    EXPECT_TRUE(notifiesOf(4001).empty());
    EXPECT_EQ(records("close").size(), 1u); // Alice's; Bob's never showed
    EXPECT_EQ(notifications().countOf(kAlice), 0);
    EXPECT_EQ(notifications().countOf(kBob), 0);

    // With nothing left, clearing again cancels nothing.
    m_state->_clearAllMsgNotifs();
    settle();
    EXPECT_EQ(records("close").size(), 1u);
    // Unhindered, Bob's picture goes with the notification.
    notify(u"c-bob"_s, u"again"_s, u"w2"_s);
    VELKANI_WAIT_EQ(count(u"notif"_s, u"msg_shown"), 2u);
    // The skipped post leaves no trace in the new one: the count starts at 1 again, and av is true
    // because the picture went along.
    EXPECT_EQ(logged(u"notif"_s, u"msg_shown").back(), R"({"from":"acct-b","n":1,"av":true})");
}

TEST_F(MessageNotificationsTest, a_chat_read_while_its_notification_is_on_its_way_ends_with_it_closed)
{
    load();
    notify(u"c-alice"_s, u"first"_s, u"w1"_s);
    // Before the service has answered, so the read finds nothing to cancel yet.
    m_state->markRead(chat(u"c-alice"_s));
    // The close can only be sent once the service has answered with an id, so it is awaited here.
    // One notify and one close with the same id show that the late answer was followed up.
    VELKANI_WAIT_EQ(records("close").size(), 1u);
    const std::vector<Json> shown = records("notify");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(records("close")[0]["id"], shown[0]["id"]);
    EXPECT_EQ(serverIdOf(4000), 0u);
}

TEST_F(MessageNotificationsTest, replies_and_mark_read_act_for_the_chat_and_a_blank_reply_sends_nothing)
{
    load();
    QStringList receipts;
    QObject::connect(m_state.get(), &AppState::readReceiptsRequested, [&](const QString& id) { receipts.append(id); });
    // Actions go through the registered port as JSON, with the conversation key behind a msg:
    // prefix, so the effects arrive later and are waited for. The assertion returns from the
    // lambda only, not from the test.
    const auto action = [](const char* name, const QString& key, const char* input) {
        ASSERT_TRUE(PortRegistry::instance().send(kCallActionsPortName.toString(),
            Json { { "action", name }, { "payload", (u"msg:"_s + key).toStdString() }, { "input", input } }));
    };

    notify(u"c-alice"_s, u"lunch?"_s, u"w1"_s);
    action("msg_reply", kAlice, "   ");
    // A reply of spaces still takes the notification down, but the chat keeps its three unread
    // messages.
    VELKANI_WAIT_EQ(notifications().countOf(kAlice), 0);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(chat(u"c-alice"_s).unread(), 3);

    notify(u"c-alice"_s, u"lunch?"_s, u"w2"_s);
    action("msg_reply", kAlice, "  on my way ");
    VELKANI_WAIT_EQ(sent().size(), 1u);
    // The input is trimmed: two leading spaces and one trailing space are gone from the sent text.
    EXPECT_EQ(sent()[0], std::pair(u"c-alice"_s, u"on my way"_s));
    // One receipt after two replies: the blank one asked for none, and it left no msg_reply_action
    // entry either.
    EXPECT_EQ(receipts, QStringList { u"c-alice"_s });
    EXPECT_EQ(chat(u"c-alice"_s).unread(), 0);
    EXPECT_EQ(notifications().countOf(kAlice), 0);
    EXPECT_EQ(logged(u"notif"_s, u"msg_reply_action"), std::vector<std::string> { R"({"to":"acct-a"})" });

    notify(kGroup, u"meeting"_s, u"w1"_s);
    action("msg_read", kGroup, "");
    VELKANI_WAIT_EQ(chat(kGroup).unread(), 0);
    EXPECT_EQ(notifications().countOf(kGroup), 0);
    // Read back from the store, to show that the zero unread count was saved and not just set in
    // memory.
    const QList<Conversation> storedChats = await(m_state->messageStore().loadConversations(false));
    for (const Conversation& c : storedChats) {
        if (c.contact().id() == kGroup || c.contact().id() == u"c-alice") {
            EXPECT_EQ(c.unread(), 0) << c.contact().id().toStdString();
        }
    }
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(MessageNotificationsTest, actions_while_locked_only_bring_up_the_lock_screen)
{
    load();
    m_state->update([](AppStateValues& v) { v.locked = true; });
    notify(u"c-alice"_s, u"lunch?"_s, u"w1"_s);
    for (const char* name : { "msg_read", "msg_reply" }) {
        SCOPED_TRACE(name);
        // Hidden before each action, so that a visible window can only come from the action under
        // test.
        m_window.hide();
        // A real reply text is passed, so the check for sent messages below would catch it if the
        // lock were ignored.
        m_state->_handleMessageAction(QString::fromLatin1(name), u"msg:"_s + kAlice, u"on my way"_s);
        EXPECT_TRUE(m_window.isVisible()); // the lock screen is what a locked window shows
    }
    // An Echo notification's buttons are refused alike; its tap still asks for the Echo.
    m_state->_handleMessageAction(u"msg_read"_s, u"echo:E1"_s, std::nullopt);
    EXPECT_EQ(m_state->takeNavToEcho(), std::nullopt);
    m_state->_handleMessageAction(u"open"_s, u"echo:E1"_s, std::nullopt);
    EXPECT_EQ(m_state->takeNavToEcho(), u"E1"_s);
    // Queued work runs first; otherwise a send or read that was merely delayed would look like a
    // refusal.
    drainEvents();
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(chat(u"c-alice"_s).unread(), 3);
    EXPECT_EQ(notifications().countOf(kAlice), 1);
    EXPECT_TRUE(m_state->locked());
    // One entry for each refused button, in the order of the calls. The Echo's open action is not
    // among them, since it was accepted.
    EXPECT_EQ(logged(u"notif"_s, u"action_locked"),
        (std::vector<std::string> { R"({"action":"msg_read","to":"acct-a"})", R"({"action":"msg_reply","to":"acct-a"})",
            R"({"action":"msg_read","to":"E1"})" }));
}

TEST_F(MessageNotificationsTest, after_a_wake_tap_one_chat_opens_two_within_12_s_open_neither)
{
    load();
    // The wake notification tapped on the desktop arms the landing.
    await(PushService::showGenericNotification(WakeKind::message));
    tap(PushService::kWakeId);
    VELKANI_WAIT_EQ(count(u"notif"_s, u"wake_tap"), 1u);
    EXPECT_TRUE(notifications().wakeArmed());
    // 5 s and then 6 s put Bob's message 11 s after the tap, still inside the window. Alice's
    // message lands first; Bob's then makes the target ambiguous, which takes back the pending
    // navigation and disarms the landing.
    m_clock.advance(5s);
    notify(u"c-alice"_s, u"one"_s, u"w1"_s);
    m_clock.advance(6s);
    notify(u"c-bob"_s, u"two"_s, u"w1"_s);
    EXPECT_EQ(count(u"notif"_s, u"wake_landed"), 1u);
    EXPECT_EQ(count(u"notif"_s, u"wake_land_ambiguous"), 1u);
    EXPECT_FALSE(m_state->takeNavToConvo());
    EXPECT_FALSE(notifications().wakeArmed());

    struct Row {
        const char* name;
        std::chrono::milliseconds before;
        std::vector<QString> chats;
        std::optional<QString> opened;
    };
    // The time is what passes between arming and the first message. Two messages of one chat are
    // not ambiguous, exactly 12,000 ms still counts, and 12,001 ms does not.
    const Row rows[] = {
        { "one chat, twice", 1s, { u"c-alice"_s, u"c-alice"_s }, u"c-alice"_s },
        { "at 12 s still", 12s, { u"c-bob"_s }, u"c-bob"_s },
        { "past 12 s", 12'001ms, { u"c-alice"_s }, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Arms the landing directly, without a wake notification, and anew for each row.
        m_state->_armWakeLanding();
        m_clock.advance(row.before);
        for (const QString& id : row.chats)
            notify(id, u"m"_s, u"w1"_s);
        // Taking the target also empties it, so one row's chat cannot be mistaken for the next
        // row's result.
        const std::optional<Conversation> opened = m_state->takeNavToConvo();
        EXPECT_EQ(opened ? std::optional(opened->contact().id()) : std::nullopt, row.opened);
    }
}

TEST_F(MessageNotificationsTest, the_avatar_is_the_picture_covering_a_scalloped_256_px_png)
{
    // Left half red, right half blue: cover fitting keeps the middle square.
    QImage wide(512, 256, QImage::Format_RGB32);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter p(&wide);
        p.fillRect(0, 0, 256, 256, Qt::red);
        p.fillRect(256, 0, 256, 256, Qt::blue);
    }
    const QString picture = pictureFolder() + u"/alice.png"_s;
    ASSERT_TRUE(wide.save(picture, "PNG"));
    putPeerAvatars({ { kAlice, picture } });
    load();
    const std::optional<QByteArray> avatar = await(m_state->_notifAvatarBytes(kAlice));
    ASSERT_TRUE(avatar);

    // Inside a lobe and between two lobes, at the same distance from the centre.
    const double r = 124;
    // Half the angle between neighbouring lobes when 17 of them share the circle and one points
    // along angle 0. It is about 10.6 degrees, which puts the valley point at (250, 151), while
    // the lobe point is (252, 128).
    const double valley = std::numbers::pi / 17;
    // Covering keeps columns 128 to 383 of the 512, so the colour seam at 256 falls on column 128
    // of the result. The middle points lie 58 pixels to either side: 70 comes from source column
    // 198, which is red, and 186 from 314, which is blue.
    Json points { { "top_left", { 0, 0 } }, { "top_right", { 255, 0 } }, { "bottom_left", { 0, 255 } },
        { "bottom_right", { 255, 255 } }, { "left_middle", { 70, 128 } }, { "right_middle", { 186, 128 } },
        { "lobe", { int(128 + r), 128 } },
        { "between_lobes",
            { int(std::lround(128 + r * std::cos(valley))), int(std::lround(128 + r * std::sin(valley))) } } };
    // The PNG is decoded by a separate library, so the check does not depend on Qt reading back
    // its own output.
    const OracleRun run = runPythonOracle(u"tests/state/oracle/read_notification_avatar.py"_s,
        Json { { "png", avatar->toBase64().toStdString() }, { "points", points } });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.output["format"], "PNG");
    EXPECT_EQ(run.output["size"], Json({ 256, 256 }));
    const Json& px = run.output["pixels"];
    // Index 3 is alpha. The valley point is transparent although it lies as far from the centre as
    // the opaque lobe point, which a plain circle could not produce.
    for (const char* corner : { "top_left", "top_right", "bottom_left", "bottom_right", "between_lobes" })
        EXPECT_EQ(px[corner][3], 0) << corner;
    EXPECT_EQ(px["left_middle"], Json({ 255, 0, 0, 255 }));
    EXPECT_EQ(px["right_middle"], Json({ 0, 0, 255, 255 }));
    EXPECT_EQ(px["lobe"][3], 255);
}

TEST_F(MessageNotificationsTest, an_oversized_picture_gives_no_avatar_and_is_never_decoded)
{
    const QString dir = pictureFolder();
    // A small file that declares a huge canvas, a side over the limit, and
    // a sealed file over the size limit (the load leaves sealed ones alone).
    QImage many(5000, 5000, QImage::Format_Mono);
    // One bit per pixel and a single value keep the file small, although it declares 25 million
    // pixels.
    many.fill(0);
    ASSERT_TRUE(many.save(dir + u"/many.png"_s));
    // Only 16,400 pixels in all, so the length of the side is the one thing to refuse here.
    QImage tall(2, 8200, QImage::Format_RGB32);
    tall.fill(Qt::gray);
    ASSERT_TRUE(tall.save(dir + u"/tall.png"_s));
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::gray);
    QByteArray heavy;
    {
        QBuffer out(&heavy);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && small.save(&out, "PNG"));
    }
    // A valid 16 by 16 PNG followed by as many zero bytes as the limit allows, so the total is
    // over the limit by the length of the real image. Its dimensions are harmless, which leaves
    // the size as the reason to refuse it.
    heavy.append(QByteArray(int(NotificationAvatar::kMaxFileBytes), '\0'));
    {
        QFile file(dir + u"/heavy.png.enc"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(heavy) == heavy.size());
    }
    putPeerAvatars({ { u"acct-many-1"_s, dir + u"/many.png"_s }, { u"acct-tall-1"_s, dir + u"/tall.png"_s },
        { u"acct-heavy-1"_s, dir + u"/heavy.png.enc"_s } });
    load();
    for (const QString& key : { u"acct-many-1"_s, u"acct-tall-1"_s, u"acct-heavy-1"_s }) {
        SCOPED_TRACE(key.toStdString());
        // A key without a stored picture would give no avatar either, so the entry must be there
        // for the next check to mean anything.
        ASSERT_EQ(m_state->collections().peerAvatars.count(key), 1u);
        EXPECT_FALSE(await(m_state->_notifAvatarBytes(key)));
    }
    // The same bytes handed straight to the renderer, to show that it applies the size limit
    // itself, without a file involved.
    EXPECT_FALSE(NotificationAvatar::scallopedPng(heavy));
}

TEST_F(MessageNotificationsTest, mark_all_read_passes_archived_chats_and_mark_seen_stamps_each_incoming_message_once)
{
    // Bob's chat is archived before loading; his three unread messages must survive markAllRead.
    put(u"velkani.archived"_s, uR"(["acct-bob-0002"])"_s);
    load();
    chat(u"c-local"_s).setUnread(0);
    // Taken before anything is marked, so it is a lower bound for each seen time checked below.
    const qint64 firstLook = Clock::instance().nowMs();
    Conversation& alice = chat(u"c-alice"_s);
    // The seen times are read back from the store at the end, so the messages have to be there
    // first. The own message is appended after this loop and inserted separately, so that it is
    // not stored twice.
    for (const Message& message : alice.messages())
        ASSERT_TRUE(await(m_state->messageStore().insertMessage(alice.contact().id(), message)));
    Message own(u"m-own"_s, true, u"mine"_s, firstLook);
    alice.messages().append(own);
    ASSERT_TRUE(await(m_state->messageStore().insertMessage(alice.contact().id(), own)));

    int changes = 0;
    QObject::connect(m_state.get(), &AppState::changed, [&] { ++changes; });
    EXPECT_EQ(m_state->markAllRead(), 3)
        << "the official chat's welcome, Alice and the group; Bob's chat is archived, the local one read";
    // Three chats were marked but listeners are told once, so the signal is per call and not per
    // chat.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(chat(u"c-alice"_s).unread(), 0);
    EXPECT_EQ(chat(kGroup).unread(), 0);
    EXPECT_EQ(chat(u"c-bob"_s).unread(), 3);
    EXPECT_EQ(m_state->markAllRead(), 0);
    EXPECT_EQ(changes, 1) << "nothing marked, nothing told";

    // The result tells whether anything was newly stamped: true here, false on the second call,
    // when no incoming message is left without a time.
    EXPECT_TRUE(m_state->markSeen(chat(u"c-alice"_s)));
    const QList<Message> stored = await(m_state->messageStore().loadAllMessages(u"c-alice"_s));
    // Alice's three messages and the own one added above.
    ASSERT_EQ(stored.size(), 4);
    for (const Message& message : stored) {
        if (message.mine())
            EXPECT_FALSE(message.seenAt()) << "my own message is never seen by me";
        else
            EXPECT_GE(message.seenAt().value_or(0), firstLook) << message.id().toStdString();
    }
    EXPECT_FALSE(m_state->markSeen(chat(u"c-alice"_s))) << "every incoming message has its seen time";
}

} // namespace
} // namespace velkani::test
