// Three installations end to end: A makes a group of A, B and C (who have
// all added each other); B and C take it up from its signed metadata on the
// inbound road, and each member's text reaches the other two exactly once.

#include "tests/e2e/installations_fixture.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

class ThreeInstallationsTest : public InstallationsTest {
protected:
    void SetUp() override { startInstallations(3); }

    bool relayHoldsNothing()
    {
        for (const Onboarded& member : m_onboarded) {
            if (!relay().queue->pending(member.account, std::nullopt).empty())
                return false;
        }
        return true;
    }
};

TEST_F(ThreeInstallationsTest, in_a_group_of_three_each_members_text_reaches_the_other_two_once)
{
    const Json created = peer(0).ask(Json { { "op", "group" }, { "name", "Trio" },
        { "members", Json::array({ account(1).toStdString(), account(2).toStdString() }) } });
    ASSERT_TRUE(created.contains("group")) << created.dump();
    const Json chat = groupChat(qstr(created["group"].get<std::string>()));
    for (int member : { 1, 2 }) {
        ASSERT_TRUE(eventually([&] { return !ask(peer(member), "conversation", chat).contains("error"); }))
            << "member " << member << " never took up the group";
    }

    std::vector<QString> texts;
    for (int sender = 0; sender < 3; ++sender) {
        texts.push_back(uniqueText());
        const Json sent = ask(peer(sender), "send", chat, Json { { "text", texts.back().toStdString() } });
        ASSERT_FALSE(sent.contains("error")) << "sender " << sender << ": " << sent.dump();
    }
    // Every text is at every member, and nothing more is on its way.
    ASSERT_TRUE(eventually([&] {
        for (int member = 0; member < 3; ++member) {
            for (const QString& text : texts) {
                if (storedWithText(peer(member), chat, text).empty())
                    return false;
            }
        }
        return relayHoldsNothing();
    }));
    for (int member = 0; member < 3; ++member) {
        for (int sender = 0; sender < 3; ++sender) {
            SCOPED_TRACE(testing::Message() << "member " << member << ", text of " << sender);
            const std::vector<Json> copies = storedWithText(peer(member), chat, texts[sender]);
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(copies.front()["mine"], member == sender);
            if (member != sender)
                EXPECT_EQ(copies.front()["from"], account(sender).toStdString());
        }
    }
    // Each sender's copy turns sent once the fan-out was answered.
    for (int sender = 0; sender < 3; ++sender) {
        EXPECT_TRUE(eventually([&] {
            const std::vector<Json> mine = storedWithText(peer(sender), chat, texts[sender]);
            return mine.size() == 1 && mine.front().value("status", "") != "sending";
        })) << "sender "
            << sender;
    }
}

} // namespace

} // namespace velkani::test
