// Two installations in real windows: each peer program shows the
// conversation screen of its chat with the other in a window on a virtual X
// display of this test, both at the local relay of this process. A clicks
// its composer, types and presses Enter; B's open chat shows the typing
// bubble, then the text's bubble; A's bubble's status icon goes sending
// (while the relay holds the text), sent (while it holds B's first answer),
// delivered (B's window is not the active one, so B reads nothing) and read
// (once B's window is activated). Pictures of both windows at every stage
// go to the folder the test prints (VELKANI_SCREENSHOT_DIR, else a fresh one
// under the build folder).

#include "app/state/typing_timers.h"
#include "tests/e2e/installations_fixture.h"
#include "tests/e2e/relay_frames.h"
#include "tests/e2e/virtual_display.h"
#include "tests/support/prerequisite.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <iostream>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

constexpr int kWindowWidth = 720;
constexpr int kWindowHeight = 760;
constexpr auto kStageWait = 30s;

// The composer's text field, the peer's typing bubble and the list, by their keys.
constexpr char kComposerField[] = "composer-field";
constexpr char kTypingBubble[] = "typing-bubble";
constexpr char kMessageList[] = "message-list";
// The status icon's current image is keyed "status-" and its status, the
// one fading out after a change "status-leaving"; the struck-through clock
// "expired".
constexpr char kStatusPrefix[] = "status-";
constexpr char kStatusLeaving[] = "status-leaving";
const Json kStatusKeys
    = Json::array({ "status-sending", "status-sent", "status-delivered", "status-read", "expired", kStatusLeaving });

class ConversationWindowsTest : public InstallationsTest {
protected:
    void SetUp() override
    {
        m_display = std::make_unique<VirtualDisplay>(QSize(2 * kWindowWidth, kWindowHeight));
        if (!m_display->missing().isEmpty())
            VELKANI_SKIP_OR_FAIL(m_display->missing().toStdString());
        startInstallations(2);
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(makeShotFolder());
        // Side by side: A on the left, B on the right.
        ASSERT_EQ(ask(b(), "window", chatWith(account(0)), placedAt(kWindowWidth)), ok());
        ASSERT_EQ(ask(a(), "window", chatWith(account(1)), placedAt(0)), ok());
    }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }

    static Json placedAt(int x)
    {
        return Json { { "x", x }, { "y", 0 }, { "width", kWindowWidth }, { "height", kWindowHeight } };
    }

    testing::AssertionResult makeShotFolder()
    {
        QString folder = qEnvironmentVariable("VELKANI_SCREENSHOT_DIR");
        if (folder.isEmpty()) {
            folder = qEnvironmentVariable("VELKANI_BINARY_DIR") + u"/e2e-screenshots/conversation-"_s
                + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss-zzz"_s);
        }
        if (!QDir().mkpath(folder))
            return testing::AssertionFailure() << "cannot make " << folder.toStdString();
        m_shots = QDir(folder).absolutePath();
        std::cout << "[ screenshots ] " << m_shots.toStdString() << std::endl;
        RecordProperty("screenshots", m_shots.toStdString());
        return testing::AssertionSuccess();
    }

    // Saves both windows as "<n>-<stage>-a.png" and "<n>-<stage>-b.png".
    void shoot(const std::string& stage)
    {
        ++m_stage;
        for (const auto& [side, program] : { std::pair { "a", &a() }, std::pair { "b", &b() } }) {
            const QString file
                = u"%1/%2-%3-%4.png"_s.arg(m_shots).arg(m_stage).arg(qstr(stage), QString::fromLatin1(side));
            const Json saved = program->ask(Json { { "op", "shot" }, { "path", file.toStdString() } });
            EXPECT_EQ(saved.value("width", 0), kWindowWidth) << stage << ' ' << side << ": " << saved.dump();
        }
    }

    static bool activated(PeerProcess& program)
    {
        return program.ask(Json { { "op", "activate" } }) == Json { { "active", true } };
    }

    static Json shownOf(PeerProcess& program, const Json& names, const QString& under = {})
    {
        Json request { { "op", "shown" }, { "names", names } };
        if (!under.isEmpty())
            request["under"] = under.toStdString();
        return program.ask(request).value("shown", Json::array());
    }

    // Whether a bubble in the message list draws `text`.
    static bool textShown(PeerProcess& program, const QString& text)
    {
        const Json request { { "op", "textShown" }, { "under", kMessageList }, { "text", text.toStdString() } };
        return program.ask(request).value("shown", false);
    }

    bool typingShownAtB() { return shownOf(b(), Json::array({ kTypingBubble })).size() == 1; }

    // The status A's bubble of `id` draws once it settled: the one status
    // image shown in its row ("sending" ... "read", or "expired"), else
    // "none" or the keys shown (two while they cross-fade).
    std::string iconAtA(const QString& id)
    {
        const Json keys = shownOf(a(), kStatusKeys, u"row-"_s + id);
        if (keys.size() == 1 && keys.front() != kStatusLeaving)
            return qstr(keys.front().get<std::string>()).remove(QString::fromLatin1(kStatusPrefix)).toStdString();
        return keys.empty() ? "none" : keys.dump();
    }

    // A's local id of its one stored copy of `text`; empty until there is one.
    QString idAtA(const QString& text)
    {
        const std::vector<Json> mine = storedWithText(a(), account(1), text);
        return mine.size() == 1 ? qstr(mine.front().value("id", "")) : QString();
    }

    static bool sendsItemTo(const RelayFrame& frame, const QString& account)
    {
        const Json items = frame.sentItems();
        return std::any_of(items.begin(), items.end(),
            [&](const Json& item) { return item.is_object() && item.value("to", "") == account.toStdString(); });
    }

    std::unique_ptr<VirtualDisplay> m_display;
    QString m_shots;
    int m_stage = 0;
};

TEST_F(
    ConversationWindowsTest, enter_in_a_shows_typing_then_the_bubble_at_b_and_a_s_icon_goes_sending_sent_delivered_read)
{
    const QString text = uniqueText();
    ASSERT_TRUE(activated(b()));
    ASSERT_TRUE(activated(a()));
    shoot("open");
    EXPECT_FALSE(typingShownAtB());

    ASSERT_EQ(a().ask(Json { { "op", "click" }, { "name", kComposerField } }), ok());
    ASSERT_EQ(a().ask(Json { { "op", "keys" }, { "text", text.toStdString() } }), ok());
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
    ASSERT_EQ(a().ask(Json { { "op", "key" }, { "key", "Return" } }), ok());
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

    EXPECT_EQ(icons, (std::vector<std::string> { "sending", "sent", "delivered", "read" }))
        << "pictures in " << m_shots.toStdString();
    EXPECT_TRUE(textShown(a(), text)) << "A does not show its own text";
}

} // namespace

} // namespace velkani::test
