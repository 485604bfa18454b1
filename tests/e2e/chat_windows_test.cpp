// Installations chatting in real windows, driven only through what each
// window shows: every chat opened from its row in the home's list, texts
// typed into the composer, and what the other windows draw checked after
// each step. Three share a group and each window shows the members' texts
// once and in one order.

#include "tests/e2e/windows_fixture.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

constexpr char kComposerField[] = "composer-field";

class GroupChatWindowsTest : public WindowsTest {
protected:
    void SetUp() override
    {
        startWindows(3, 560);
        if (HasFatalFailure() || IsSkipped())
            return;
        const Json created = peer(0).ask(Json { { "op", "group" }, { "name", "Trio" },
            { "members", Json::array({ account(1).toStdString(), account(2).toStdString() }) } });
        ASSERT_TRUE(created.contains("group")) << created.dump();
        m_chat = groupChat(qstr(created["group"].get<std::string>()));
        for (int member : { 1, 2 }) {
            ASSERT_TRUE(eventually([&] { return !ask(peer(member), "conversation", m_chat).contains("error"); }))
                << "member " << member << " never took up the group";
        }
        for (int member = 0; member < 3; ++member)
            openWindow(member, m_chat);
    }
    // Types `text` into `program`'s composer and sends it with Enter.
    void sendTyped(PeerProcess& program, const QString& text)
    {
        ASSERT_EQ(click(program, kComposerField), ok());
        ASSERT_EQ(typeText(program, text), ok());
        ASSERT_EQ(press(program, "Return"), ok());
    }

    Json m_chat;
};

TEST_F(GroupChatWindowsTest, each_member_s_text_shows_once_in_every_window_in_the_same_order)
{
    std::vector<std::string> texts;
    for (int sender = 0; sender < 3; ++sender) {
        SCOPED_TRACE(testing::Message() << "text of " << sender);
        const QString text = uniqueText();
        texts.push_back(text.toStdString());
        ASSERT_TRUE(activated(peer(sender)));
        sendTyped(peer(sender), text);
        for (int member = 0; member < 3; ++member) {
            EXPECT_TRUE(eventually([&] { return textShown(peer(member), text); }, kStageWait))
                << "member " << member << " does not show it";
        }
    }
    shoot("group");
    for (int member = 0; member < 3; ++member) {
        SCOPED_TRACE(testing::Message() << "member " << member);
        const Json order = peer(member).ask(Json { { "op", "order" }, { "under", kMessageList }, { "texts", texts } });
        EXPECT_EQ(order.value("order", Json::array()), Json(texts));
        for (const std::string& text : texts)
            EXPECT_EQ(storedWithText(peer(member), m_chat, qstr(text)).size(), 1u);
    }
}

} // namespace

} // namespace velkani::test
