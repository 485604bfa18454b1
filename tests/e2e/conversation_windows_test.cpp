// Two installations in real windows: each peer program shows the
// conversation screen of its chat with the other in a window on a virtual X
// display of this test, both at the local relay of this process. A clicks
// its composer, types and presses Enter; B's open chat shows the typing
// bubble, then the text's bubble; A's bubble's status icon goes sending
// (while the relay holds the text), sent (while it holds B's first answer),
// delivered (B's window is not the active one, so B reads nothing) and read
// (once B's window is activated), and both banners tell a post-quantum
// session. Pictures of both windows at every stage go to the folder the
// test prints (VELKANI_SCREENSHOT_DIR, else a fresh one under the build
// folder).

#include "app/state/inbound/typing_timers.h"
#include "tests/e2e/relay_frames.h"
#include "tests/e2e/windows_fixture.h"

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

constexpr int kConversationWindowWidth = 720;

// The composer's text field and the peer's typing bubble, by their keys.
constexpr char kTypingBubble[] = "typing-bubble";
constexpr char kE2eBanner[] = "e2e-banner";

class ConversationWindowsTest : public WindowsTest {
protected:
    void SetUp() override
    {
        startWindows(2, kConversationWindowWidth);
        if (HasFatalFailure() || IsSkipped())
            return;
        // Side by side: A on the left, B on the right.
        openWindow(1, chatWith(account(0)));
        openWindow(0, chatWith(account(1)));
    }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }

    bool typingShownAtB() { return shows(b(), QString::fromLatin1(kTypingBubble)); }
    std::string iconAtA(const QString& id) { return statusIcon(a(), id); }
    QString idAtA(const QString& text) { return storedId(a(), chatWith(account(1)), text); }

    static bool sendsItemTo(const RelayFrame& frame, const QString& account)
    {
        const Json items = frame.sentItems();
        return std::any_of(items.begin(), items.end(),
            [&](const Json& item) { return item.is_object() && item.value("to", "") == account.toStdString(); });
    }
};

TEST_F(
    ConversationWindowsTest, enter_in_a_shows_typing_then_the_bubble_at_b_and_a_s_icon_goes_sending_sent_delivered_read)
{
    const QString text = uniqueText();
    ASSERT_TRUE(activated(b()));
    ASSERT_TRUE(activated(a()));
    shoot("open");
    EXPECT_FALSE(typingShownAtB());

    ASSERT_EQ(click(a(), kComposerField), ok());
    ASSERT_EQ(typeText(a(), text), ok());
    ASSERT_TRUE(eventually([&] { return typingShownAtB(); }, kStageWait)) << "B never showed A typing";
    EXPECT_FALSE(textShown(b(), text));
    shoot("typing");

    // The relay holds A's text while A's icon is read, then B's first
    // answer to A (its delivery receipt) while A's icon is read again.
    QString id;
    std::vector<std::string> icons;
    bool textHeld = false;
    bool answerHeld = false;
    const RelayFrameWatch holds(*relay().server, [&](const RelayFrame& frame) {
        if (!frame.incoming)
            return;
        if (!textHeld && frame.sendsMessageTo(account(1))) {
            textHeld = true;
            id = idAtA(text);
            eventually([&] { return iconAtA(id) == "sending"; }, kStageWait);
            icons.push_back(iconAtA(id));
            shoot("sending");
        } else if (textHeld && !answerHeld && sendsItemTo(frame, account(0))) {
            answerHeld = true;
            eventually([&] { return iconAtA(id) == "sent"; }, kStageWait);
            icons.push_back(iconAtA(id));
            shoot("sent");
        }
    });
    ASSERT_EQ(press(a(), "Return"), ok());
    ASSERT_TRUE(eventually([&] { return answerHeld; })) << "B never answered A's text";
    ASSERT_FALSE(id.isEmpty()) << "A stored no single copy of its text";

    ASSERT_TRUE(eventually([&] { return textShown(b(), text); }, kStageWait)) << "B never showed the text";
    // Cleared by the send, not by B's own timeout.
    EXPECT_TRUE(eventually([&] { return !typingShownAtB(); }, TypingTimers::kTimeout - 1s))
        << "B still shows A typing after the text came";
    eventually([&] { return iconAtA(id) == "delivered"; }, kStageWait);
    icons.push_back(iconAtA(id));
    shoot("delivered");
    // B's window is not the active one: the text stays unread there.
    EXPECT_EQ(iconAtA(id), "delivered");

    ASSERT_TRUE(activated(b()));
    eventually([&] { return iconAtA(id) == "read"; }, kStageWait);
    icons.push_back(iconAtA(id));
    shoot("read");

    EXPECT_EQ(icons, (std::vector<std::string> { "sending", "sent", "delivered", "read" })) << "see the pictures";
    EXPECT_TRUE(textShown(a(), text)) << "A does not show its own text";
    // The session the text went over mixed in the post-quantum secret.
    for (PeerProcess* side : { &a(), &b() }) {
        EXPECT_TRUE(textShown(*side, u"with post-quantum protection"_s, QString::fromLatin1(kE2eBanner)));
        EXPECT_FALSE(textShown(*side, u"classical"_s, QString::fromLatin1(kE2eBanner)));
    }
}

} // namespace

} // namespace velkani::test
