// Three installations in real windows side by side, each showing the
// conversation screen of the group A made of the three. In turn each member
// clicks its composer, types a text and presses Enter, and the next one
// types only once the other two windows show it. In the end every window
// draws the three texts once each and in the same order, the others' texts
// under their senders' names and its own without one. Pictures of the
// three windows at every stage go to the folder the test prints
// (VELKANI_SCREENSHOT_DIR, else a fresh one under the build folder).

#include "app/data/invites.h"
#include "tests/e2e/windows_fixture.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// Three windows of this width fill a display of 1680 by 760.
constexpr int kGroupWindowWidth = 560;
constexpr int kMembers = 3;

class GroupWindowsTest : public WindowsTest {
protected:
    void SetUp() override
    {
        startWindows(kMembers, kGroupWindowWidth);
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
        for (int member = 0; member < kMembers; ++member) {
            openWindow(member, m_chat);
            if (HasFatalFailure())
                return;
        }
    }

    // As a user would: the composer clicked, the text typed, Enter pressed.
    void sendTyped(PeerProcess& program, const QString& text)
    {
        ASSERT_TRUE(activated(program));
        ASSERT_EQ(click(program, kComposerField), ok());
        ASSERT_EQ(typeText(program, text), ok());
        ASSERT_EQ(press(program, "Return"), ok());
    }

    // What a member's window names `sender`'s texts by: ":" and the handle
    // the sender's invite carried.
    std::string senderLabel(int sender) const
    {
        const std::optional<VelkaniInvite> invite = VelkaniInvite::tryParse(m_onboarded.at(size_t(sender)).invite);
        return invite && invite->handle ? ":" + invite->handle->toStdString() : std::string();
    }

    // The texts of drawn bubbles, in their order.
    static Json drawnTexts(const Json& bubbles)
    {
        Json texts = Json::array();
        for (const Json& bubble : bubbles)
            texts.push_back(bubble.value("text", ""));
        return texts;
    }

    Json m_chat;
};

TEST_F(GroupWindowsTest, each_member_s_typed_text_shows_once_in_every_window_in_the_same_order)
{
    shoot("open");
    std::vector<std::string> texts;
    for (int sender = 0; sender < kMembers; ++sender) {
        SCOPED_TRACE(testing::Message() << "text of member " << sender);
        const QString text = uniqueText();
        texts.push_back(text.toStdString());
        sendTyped(peer(sender), text);
        if (HasFatalFailure())
            return;
        for (int member = 0; member < kMembers; ++member) {
            ASSERT_TRUE(eventually([&] { return textShown(peer(member), text); }, kDeliveryWait))
                << "member " << member << " never showed it";
        }
        shoot("sent-by-" + std::string(1, char('a' + sender)));
    }

    for (int member = 0; member < kMembers; ++member) {
        SCOPED_TRACE(testing::Message() << "window of member " << member);
        const Json bubbles = drawnBubbles(peer(member));
        EXPECT_EQ(drawnTexts(bubbles), Json(texts)) << bubbles.dump();
        if (bubbles.size() != texts.size())
            continue;
        for (int sender = 0; sender < kMembers; ++sender) {
            // Only the others' bubbles name their senders.
            EXPECT_EQ(bubbles[size_t(sender)].value("sender", ""), sender == member ? "" : senderLabel(sender))
                << "text of " << sender;
        }
    }
    shoot("settled");
}

} // namespace

} // namespace velkani::test
