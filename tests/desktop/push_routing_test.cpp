/*
 * Checks how PushService turns a notification response into a hook call, and the plain rules
 * beside it: how a ring tap is normalised, which id a missed call gets and which channel goes with
 * a sound. The Routing fixture fills the process-wide hooks with lambdas that write one text line
 * to `seen`, so a single comparison covers both the hook that ran and the arguments it got.
 */
#include "app/desktop/desktop_toast.h"
#include "app/desktop/push_service.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Every hook records one line of what it got.
class Routing : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& h = PushService::hooks();
        h.onMessageAction = [this](const QString& action, const QString& payload, const std::optional<QString>& input) {
            // A missing input is written as "-", so the expected text can tell it from a typed
            // one.
            seen.append(u"message "_s + action + u' ' + payload + u' ' + input.value_or(u"-"_s));
        };
        h.onCallAction = [this](const QString& action) { seen.append(u"call "_s + action); };
        h.onWakeTap = [this](WakeKind kind) { seen.append(u"wake "_s + QString::number(int(kind))); };
        h.onMissedTap = [this](const std::optional<QString>& peer) {
            // The brackets keep an empty peer, "[]", apart from an absent one, "none".
            seen.append(u"missed "_s + (peer ? u'[' + *peer + u']' : u"none"_s));
        };
        h.onSecurityTap = [this] { seen.append(u"security"_s); };
        h.onPingTap = [this](const QString& id) { seen.append(u"ping "_s + id); };
    }
    // The lambdas hold a pointer to this fixture, which is destroyed after the test, while the
    // hooks live on.
    void TearDown() override { PushService::hooks() = {}; }

    QStringList seen;
};

NotificationResponse response(int id, std::optional<QString> payload, std::optional<QString> action = std::nullopt,
    std::optional<QString> input = std::nullopt)
{
    NotificationResponse r;
    r.id = id;
    r.payload = std::move(payload);
    r.actionId = std::move(action);
    r.input = std::move(input);
    // An action makes it an action response; without one the type keeps its default.
    if (r.actionId)
        r.type = NotificationResponse::Type::selectedNotificationAction;
    return r;
}

TEST_F(Routing, each_payload_reaches_its_hook_by_the_first_matching_rule)
{
    // The rows sit where rules overlap. Payload wake:call on id 1001 reaches the wake hook without
    // an action, but the call hook with the action "answer". An action equal to the payload counts
    // as no action. In the last row nothing matches, so no line is expected.
    const struct {
        const char* name;
        NotificationResponse in;
        QString expected;
    } rows[] = {
        { "message tap opens", response(4000, u"msg:c1#e:w9"_s), u"message open msg:c1#e:w9 -"_s },
        { "message reply", response(4000, u"msg:c1"_s, u"msg_reply"_s, u"hi"_s), u"message msg_reply msg:c1 hi"_s },
        { "echo", response(4900, u"echo:e1"_s), u"message open echo:e1 -"_s },
        { "wake", response(1001, u"wake"_s), u"wake 0"_s },
        { "wake message", response(1001, u"wake:msg"_s), u"wake 1"_s },
        { "wake call", response(1001, u"wake:call"_s), u"wake 2"_s },
        { "wake with action falls to calls", response(1001, u"wake:call"_s, u"answer"_s), u"call answer"_s },
        { "action equal to payload is a plain tap", response(1001, u"wake:msg"_s, u"wake:msg"_s), u"wake 1"_s },
        { "missed without colon", response(3001, u"missed"_s), u"missed none"_s },
        { "missed with empty peer", response(3001, u"missed:"_s), u"missed []"_s },
        { "missed peer", response(3100, u"missed:bob"_s), u"missed [bob]"_s },
        { "security", response(1003, u"security"_s), u"security"_s },
        { "ping", response(60123, u"ping:p17"_s), u"ping p17"_s },
        { "ring body tap", response(2001, u"ring"_s), u"call open"_s },
        { "ring action equal to payload", response(2001, u"ring"_s, u"ring"_s), u"call open"_s },
        { "ring decline", response(2001, u"ring"_s, u"decline"_s), u"call decline"_s },
        { "unknown without action on another id", response(5, u"x"_s), QString() },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        seen.clear();
        PushService::onNotificationResponse(row.in);
        // Joining the lines catches a response that reaches two hooks: "wake 1|call open" would
        // not equal "wake 1".
        EXPECT_EQ(seen.join(u'|'), row.expected);
    }
}

TEST_F(Routing, an_empty_hook_drops_its_response)
{
    // Calling an empty std::function throws, so the service has to test the hook before it calls
    // it.
    PushService::hooks().onPingTap = nullptr;
    PushService::onNotificationResponse(response(60001, u"ping:p1"_s));
    EXPECT_TRUE(seen.isEmpty());
}

TEST(DesktopToast, a_ring_body_tap_keeps_only_id_2001_and_its_data)
{
    // Id 7 and the typed input differ from what is expected below, so the test sees them replaced
    // and not just passed through.
    NotificationResponse tap = response(7, u"ring"_s, std::nullopt, u"typed"_s);
    tap.data = Json { { "k", 1 } };
    const NotificationResponse normal = DesktopToast::normalize(tap);
    EXPECT_EQ(normal.id, 2001);
    EXPECT_EQ(normal.payload, std::nullopt);
    EXPECT_EQ(normal.input, std::nullopt);
    EXPECT_EQ(normal.data, tap.data);
    EXPECT_EQ(normal.type, NotificationResponse::Type::selectedNotification);
}

TEST(PushService, missed_ids_are_stable_and_inside_their_range)
{
    // An absent and an empty peer share 3001, one below the range for named peers, so they never
    // take a named peer's id.
    EXPECT_EQ(PushService::missedIdFor(std::nullopt), 3001);
    EXPECT_EQ(PushService::missedIdFor(u""_s), 3001);
    for (const QString& peer : { u"a"_s, u"bob"_s, u"0f3c9a77e1d24b6c"_s, u"полина"_s, u"\U0001F600"_s,
             u"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"_s }) {
        const int id = PushService::missedIdFor(peer);
        EXPECT_GE(id, 3002);
        // The remainder of 900 is 0 to 899, which gives 3002 to 3901 with both ends included.
        EXPECT_LE(id, 3901);
        // Cancelling a missed call works out the id from the peer again, so the same name must
        // give the same number.
        EXPECT_EQ(id, PushService::missedIdFor(QString(peer)));
    }
    // h("a") = 97: the rule is 3002 + |h| mod 900.
    EXPECT_EQ(PushService::missedIdFor(u"a"_s), 3002 + 97);
}

TEST(PushService, sound_channels_follow_the_chosen_sound)
{
    // With "phone" the channel name stays as it is and no sound is named.
    PushService::setNotifySound(u"phone"_s);
    EXPECT_EQ(PushService::soundChannel(u"velkani_wake"_s), u"velkani_wake"_s);
    EXPECT_EQ(PushService::channelSound(), std::nullopt);
    // The sound is the part between "sys:" and the bar, here "chime", and the channel name gains a
    // suffix that starts with "_s".
    PushService::setNotifySound(u"sys:chime|Chime"_s);
    EXPECT_TRUE(PushService::soundChannel(u"velkani_wake"_s).startsWith(u"velkani_wake_s"));
    EXPECT_EQ(PushService::channelSound(), u"chime"_s);
    // The choice is held for the whole process, so it is put back for the tests that follow.
    PushService::setNotifySound(u"phone"_s);
}

} // namespace
} // namespace velkani
