// The process-wide slots and the call-actions port belong to the state the
// app widget built last; a headless state takes none of them, and the
// state's log cuts every id it is given.

#include "app/data/message_store.h"
#include "app/desktop/push_service.h"
#include "app/platform/share_in.h"
#include "app/state/app_state.h"
#include "app/util/call_actions.h"
#include "tests/state/state_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

class StateWiringTest : public test::StateTest {
protected:
    static void post(Json message)
    {
        // Goes through the port's registered name, as a sender outside the state would. send()
        // reports whether a receiver is registered, so a missing port fails here and not in a
        // later wait.
        ASSERT_TRUE(PortRegistry::instance().send(kCallActionsPortName.toString(), std::move(message)));
    }
};

TEST_F(StateWiringTest, port_and_hooks_reach_only_the_latest_app_state)
{
    AppState first(StateRole::app);
    AppState second(StateRole::app);
    // Built last on purpose: if being the newest state were enough, this one would take the port
    // and the hooks from `second`.
    AppState headless(StateRole::headless);
    QSignalSpy firstRings(&first, &AppState::ringActionRequested);
    QSignalSpy headlessRings(&headless, &AppState::ringActionRequested);
    QSignalSpy rings(&second, &AppState::ringActionRequested);
    QSignalSpy messages(&second, &AppState::messageActionRequested);

    // Each shape takes another path. A bare string is a ring action without a payload, an object
    // with a payload beginning "msg:" is a message action, and the number 5 is dropped. Four posts
    // therefore give one ring and two messages.
    post(Json("answer"));
    post(Json { { "payload", "msg:c1" }, { "input", "on my way" } });
    post(Json(5));
    post(Json { { "action", "reply" }, { "payload", "msg:c2#e:w9-a" } });
    // The reply was posted last, so its arrival means the others were handled; draining then lets
    // a surplus signal show before the exact counts.
    VELKANI_WAIT_EQ(messages.size(), 2);
    test::drainEvents();

    ASSERT_EQ(rings.size(), 1);
    EXPECT_FALSE(rings[0][0].value<std::optional<QString>>().has_value());
    EXPECT_EQ(rings[0][1].toString(), u"answer"_s);
    // This message had no "action", which is passed on as an empty string, while a missing "input"
    // arrives as an empty optional.
    EXPECT_EQ(messages[0][0].toString(), QString());
    EXPECT_EQ(messages[0][1].toString(), u"msg:c1"_s);
    EXPECT_EQ(messages[0][2].value<std::optional<QString>>(), u"on my way"_s);
    EXPECT_EQ(messages[1][0].toString(), u"reply"_s);
    EXPECT_FALSE(messages[1][2].value<std::optional<QString>>().has_value());

    PushService::hooks().onCallAction(u"decline"_s);
    ASSERT_EQ(rings.size(), 2);
    EXPECT_EQ(rings[1][1].toString(), u"decline"_s);
    // The states may have polled already while being built, so the counts are compared before and
    // after the change.
    const int polls = second.shareInPolls();
    const int firstPolls = first.shareInPolls();
    ShareIn::onChanged();
    EXPECT_EQ(second.shareInPolls(), polls + 1);
    EXPECT_EQ(first.shareInPolls(), firstPolls);
    EXPECT_TRUE(firstRings.isEmpty());
    EXPECT_TRUE(headlessRings.isEmpty());
}

TEST_F(StateWiringTest, slots_of_a_state_that_is_gone_do_nothing)
{
    {
        AppState gone(StateRole::app);
    }
    // False means that the destroyed state took its port name out of the registry. The two hooks
    // below are still callable and must return without touching that state.
    EXPECT_FALSE(PortRegistry::instance().send(kCallActionsPortName.toString(), Json("answer")));
    PushService::hooks().onCallAction(u"answer"_s);
    ShareIn::onChanged();
}

TEST_F(StateWiringTest, notification_failures_are_logged_with_their_context)
{
    AppState state(StateRole::app);
    PushService::hooks().onError(u"message/show"_s, u"no service"_s);
    EXPECT_EQ(logged(u"error"_s, u"notif_fail"),
        (std::vector<std::string> { R"({"err":"no service","ctx":"message/show"})" }));
}

TEST_F(StateWiringTest, a_dropped_database_write_is_logged_with_its_operation)
{
    AppState state(StateRole::headless);
    // The store of this state was never opened, so the write returns false, and the drop is logged
    // with the operation's name.
    EXPECT_FALSE(test::await(state.messageStore().insertMessage(u"c1"_s, Message(u"m1"_s, true, u"x"_s, 1))));
    EXPECT_EQ(logged(u"error"_s, u"db_write_fail"),
        (std::vector<std::string> { R"({"err":"db_not_open — write dropped","op":"insertMessage"})" }));
}

TEST_F(StateWiringTest, wire_and_account_ids_in_log_data_are_cut)
{
    AppState state(StateRole::headless);
    state._log(u"msg"_s, u"sent"_s,
        Json { { "wire", "w30123456-abcdefgh" }, { "peer", "acct-1234567" }, { "group_id", "g-98765432" }, { "n", 3 },
            { "why", "timeout" } });
    // Each of the three ids keeps its first six characters, as "acct-1234567" becomes "acct-1";
    // the number and the reason pass unchanged.
    EXPECT_EQ(logged(u"msg"_s, u"sent"),
        (std::vector<std::string> {
            R"({"wire":"w30123","peer":"acct-1","group_id":"g-9876","n":3,"why":"timeout"})" }));
}

} // namespace
} // namespace velkani
