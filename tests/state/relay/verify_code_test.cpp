// Verification codes from the relay: a well-formed code becomes one system
// notice in the official chat with an unread mark and a notification; the
// same code again, or a malformed one, shows nothing.
#include "app/data/message_store.h"
#include "app/desktop/push_service.h"
#include "app/net/transport/deployment.h"
#include "tests/state/account_fixture.h"
#include "tests/state/relay_fixture.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Each test drives the relay's control to send a code to the account under test, then reads three
// places where the effect shows: the app log, the official conversation and the recorded
// notifications.
class VerifyCodeTest : public RelayStateTest {
protected:
    void SetUp() override
    {
        RelayStateTest::SetUp();
        // The recording backend has to be in place before openStore(), because the first call to
        // state() inside it builds the app state.
        PushService::useBackend(m_notifications);
        openStore();
        state().setConversations({});
        connectLive();
        // stored() gives nullopt for a missing entry and the dereference does not check, so this
        // comes after connectLive(), when the account id has to be in the secure store.
        m_account = *stored(u"velkani.account_id"_s);
    }
    void TearDown() override { PushService::useBackend(nullptr); }

    void send(Json code) { relay().control->sendVerifyCode(m_account, code); }
    // Finds the chat by the deployment's official account id and returns nullptr when there is
    // none. Look it up again after a send, as the tests do, since the pointer leads into the
    // state's own list.
    const Conversation* official()
    {
        for (const Conversation& c : state().conversations()) {
            if (c.contact().accountId() == Deployment::current().officialAccountId)
                return &c;
        }
        return nullptr;
    }

    std::shared_ptr<RecordingNotifications> m_notifications = std::make_shared<RecordingNotifications>();
    QString m_account;
};

TEST_F(VerifyCodeTest, a_six_digit_ticket_code_is_one_notice_in_the_official_chat_and_shown_once)
{
    const Json code { { "ticket", "T-1_a" }, { "otp", "123456" }, { "purpose", "ticket" },
        { "until", "2026-10-22T11:00:00.000Z" } };
    send(code);
    VELKANI_WAIT_EQ(count(u"relay"_s, u"verify_code"), 1u);
    // The whole line is compared, which also proves that the code itself is not written to the
    // log, only its ticket.
    EXPECT_EQ(logged(u"relay"_s, u"verify_code"), std::vector<std::string> { R"({"ticket":"T-1_a","shown":true})" });
    const Conversation* chat = official();
    ASSERT_NE(chat, nullptr);
    // Kept to compare with the count after the repeat and with the stored row.
    const int unread = chat->unread();
    int notices = 0;
    for (const Message& m : chat->messages()) {
        // Six digits are shown in two groups of three, so 123456 becomes "123 456".
        if (m.system() && m.text().contains(u"Code: 123 456 — valid for 10 minutes"_s)) {
            ++notices;
            EXPECT_TRUE(m.text().startsWith(u"Someone on support.velkani.app wants to open a support ticket"_s));
        }
    }
    EXPECT_EQ(notices, 1);
    VELKANI_WAIT_EQ(m_notifications->shown.size(), 1u);
    EXPECT_EQ(m_notifications->shown[0].body, u"Your verification code is in the Velkani Beta chat"_s);
    EXPECT_EQ(m_notifications->shown[0].payload, u"msg:"_s + Deployment::current().officialAccountId);
    EXPECT_EQ(m_notifications->shown[0].id, 4000);

    send(code);
    VELKANI_WAIT_EQ(count(u"relay"_s, u"verify_code_dup"), 1u);
    EXPECT_EQ(official()->unread(), unread);
    // The repeat is logged under a name of its own, so this count stays at one.
    EXPECT_EQ(count(u"relay"_s, u"verify_code"), 1u);
    EXPECT_EQ(m_notifications->shown.size(), 1u);
    // The raised count is the stored one too.
    const QList<Conversation> storedChats = await(state().messageStore().loadConversations(false));
    for (const Conversation& c : storedChats) {
        if (c.contact().id() == official()->contact().id()) {
            EXPECT_EQ(c.unread(), unread);
        }
    }
}

TEST_F(VerifyCodeTest, a_code_of_another_length_is_shown_unchanged)
{
    // Eight digits are not grouped, unlike six, and the member "until" may be absent.
    send(Json { { "ticket", "T3" }, { "otp", "12345678" }, { "purpose", "reply" } });
    VELKANI_WAIT_EQ(count(u"relay"_s, u"verify_code"), 1u);
    bool found = false;
    for (const Message& m : official()->messages())
        found |= m.text().contains(u"reply on a support or roadmap thread as this account. Code: 12345678 — valid"_s);
    EXPECT_TRUE(found);
}

TEST_F(VerifyCodeTest, a_bad_ticket_code_or_purpose_is_dropped_and_logged)
{
    // Each row breaks one rule and keeps the rest valid: a space in the ticket, 65 characters, a
    // letter in the code, 3 digits, 11 digits, an unknown purpose, and a number where a string is
    // expected.
    const std::vector<Json> rows {
        { { "ticket", "T 1" }, { "otp", "123456" }, { "purpose", "ticket" } },
        { { "ticket", std::string(65, 'a') }, { "otp", "123456" }, { "purpose", "ticket" } },
        { { "ticket", "T1" }, { "otp", "12a456" }, { "purpose", "ticket" } },
        { { "ticket", "T1" }, { "otp", "123" }, { "purpose", "ticket" } },
        { { "ticket", "T1" }, { "otp", "12345678901" }, { "purpose", "ticket" } },
        { { "ticket", "T1" }, { "otp", "123456" }, { "purpose", "phish" } },
        { { "ticket", "T1" }, { "otp", 123456 }, { "purpose", "ticket" } },
    };
    for (const Json& row : rows)
        send(row);
    VELKANI_WAIT_EQ(count(u"relay"_s, u"verify_code_dropped"), rows.size());
    // Lets queued work run first, so that the zero counts below are not merely early.
    settle();
    EXPECT_EQ(count(u"relay"_s, u"verify_code"), 0u);
    EXPECT_TRUE(m_notifications->shown.empty());
}

} // namespace
} // namespace velkani::test
