// B killed hard while it receives: a short stream of texts with kills at
// even steps of it, B ending itself the moment a text or a shared contact
// was opened (its session moved on) and before the item was applied or
// acknowledged, or once a group's creation or a group text was applied and
// before its relay item was settled, and a control nested far deeper than
// any reader takes. B
// comes back each time with nothing lost, nothing twice, every text
// delivered at A and nothing left at the relay.

#include "tests/e2e/receiver_kill_fixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

TEST_F(ReceiverKillTest, b_killed_twice_in_a_stream_ends_with_every_text_once_and_delivered)
{
    streamWithKills(24, 2, 30ms, 60s);
}

TEST_F(ReceiverKillTest, b_killed_after_opening_an_item_applies_it_once_after_its_restart)
{
    // Logged once the session moved on, before the item's row or receipt.
    const struct {
        const char* name;
        const char* dieAt;
        bool contact;
    } cases[] = { { "text", "recv", false }, { "shared contact", "kind_taken", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(b().ask(Json { { "op", "dieAt" }, { "action", c.dieAt } }), ok());
        const QString label = uniqueText();
        const Json sent = c.contact ? ask(a(), "sendContact", Json { { "to", account(1).toStdString() } },
                              Json { { "account", account(0).toStdString() }, { "label", label.toStdString() } })
                                    : sendToB(label);
        ASSERT_FALSE(sent.contains("error")) << sent.dump();
        VELKANI_WAIT_TRUE_FOR(!b().running(), 60000);
        ASSERT_NO_FATAL_FAILURE(restartB());
        std::string seen;
        // Well within the outbox's resend, which would otherwise mend a lost receipt.
        EXPECT_TRUE(eventually(
            [&] {
                const auto holds = [&](PeerProcess& peer, const QString& with, bool delivered) {
                    int n = 0;
                    for (const Json& m : stored(peer, with)) {
                        const bool match = qstr(m.value("text", "")).contains(label);
                        const std::string status = m.value("status", "");
                        n += match && (!delivered || status == "delivered" || status == "read") ? 1 : 0;
                    }
                    return n;
                };
                const int atB = holds(b(), account(0), false);
                const int atA = holds(a(), account(1), true);
                seen = "B holds " + std::to_string(atB) + ", A delivered " + std::to_string(atA);
                return atB == 1 && atA == 1 && heldFor(account(1)) == 0;
            },
            40s))
            << seen;
        // Recognised before decryption: its session could not open it again.
        EXPECT_EQ(loggedCount(b(), u"[msg] key_gone_dropped"_s), 0);
    }
}

TEST_F(ReceiverKillTest, b_killed_after_applying_a_group_item_holds_it_once_after_its_restart)
{
    // Each logged once the item was applied, before its relay item was settled.
    ASSERT_EQ(b().ask(Json { { "op", "dieAt" }, { "action", "adopt_create" } }), ok());
    const Json created = a().ask(Json {
        { "op", "group" }, { "name", "Night shift" }, { "members", Json::array({ account(1).toStdString() }) } });
    ASSERT_TRUE(created.contains("group")) << created.dump();
    const Json chat = groupChat(qstr(created["group"].get<std::string>()));
    VELKANI_WAIT_TRUE_FOR(!b().running(), 60000);
    ASSERT_NO_FATAL_FAILURE(restartB());
    ASSERT_TRUE(eventually([&] { return !ask(b(), "conversation", chat).contains("error"); }, 40s))
        << "B never took up the group";
    ASSERT_EQ(b().ask(Json { { "op", "dieAt" }, { "action", "recv" } }), ok());
    const QString label = uniqueText();
    ASSERT_FALSE(ask(a(), "send", chat, Json { { "text", label.toStdString() } }).contains("error"));
    VELKANI_WAIT_TRUE_FOR(!b().running(), 60000);
    ASSERT_NO_FATAL_FAILURE(restartB());
    std::string seen;
    EXPECT_TRUE(eventually(
        [&] {
            int notices = 0;
            int texts = 0;
            for (const Json& m : stored(b(), chat)) {
                const QString text = qstr(m.value("text", ""));
                notices += text.contains(u"added to"_s) ? 1 : 0;
                texts += text == label ? 1 : 0;
            }
            int delivered = 0;
            for (const Json& m : stored(a(), chat)) {
                const std::string status = m.value("status", "");
                delivered += qstr(m.value("text", "")) == label && (status == "delivered" || status == "read") ? 1 : 0;
            }
            seen = "B holds " + std::to_string(notices) + " notices and " + std::to_string(texts)
                + " texts, A delivered " + std::to_string(delivered);
            return notices == 1 && texts == 1 && delivered == 1 && heldFor(account(1)) == 0;
        },
        40s))
        << seen;
}

TEST_F(ReceiverKillTest, a_control_nested_far_too_deep_is_dropped_and_b_takes_the_next_text)
{
    const Json deep = ask(a(), "sendDeep", Json { { "to", account(1).toStdString() } }, Json { { "depth", 25000 } });
    ASSERT_EQ(deep, ok());
    const QString text = uniqueText();
    ASSERT_FALSE(sendToB(text).contains("error"));
    expectSettled({ text });
    // B opened the control and dropped it as unreadable.
    EXPECT_EQ(loggedCount(b(), u"[msg] payload_dropped"_s), 1);
    EXPECT_TRUE(b().running());
    EXPECT_TRUE(a().running());
}

} // namespace
} // namespace velkani::test
