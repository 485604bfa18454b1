// Two installations in real windows: A sends B a text; B sets a Ping on it
// from the message's menu (name typed into the editor, saved), opens its
// Data tab's Pings, taps the Ping's card, reads the detail and marks it
// done there. The Ping stays on B: A never hears of it. Pictures of both
// windows at every stage go to the folder the test prints.

#include "tests/e2e/windows_fixture.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

constexpr int kPingsWindowWidth = 720;
constexpr int kPingsChip = 4;

class PingsWindowsTest : public WindowsTest {
protected:
    void SetUp() override
    {
        startWindows(2, kPingsWindowWidth);
        if (HasFatalFailure() || IsSkipped())
            return;
        openWindow(0, chatWith(account(1)));
        openWindow(1, chatWith(account(0)));
    }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }

    // B's Pings as its state holds them: [{id, name, done}].
    Json pingsAt(PeerProcess& program) { return program.ask(Json { { "op", "pings" } }).value("pings", Json::array()); }
};

TEST_F(PingsWindowsTest, b_sets_a_ping_on_a_s_message_opens_its_card_and_detail_and_marks_it_done)
{
    const QString text = uniqueText();
    ASSERT_FALSE(ask(a(), "send", Json { { "to", account(1).toStdString() } }, Json { { "text", text.toStdString() } })
                     .contains("error"));
    ASSERT_TRUE(eventually([&] { return textShown(b(), text); }, kStageWait)) << "B never showed A's text";
    QString id;
    ASSERT_TRUE(eventually([&] { return !(id = storedId(b(), chatWith(account(0)), text)).isEmpty(); }, kStageWait));
    ASSERT_TRUE(activated(b()));

    // The message's menu, by a secondary click on its bubble, opens the editor.
    ASSERT_EQ(b().ask(Json { { "op", "rightClick" }, { "name", "bubble-frame-" + id.toStdString() } }), ok());
    ASSERT_TRUE(eventually([&] { return shows(b(), u"message-menu"_s); }, kStageWait)) << "no menu opened";
    ASSERT_EQ(b().ask(Json { { "op", "scrollTo" }, { "name", "menu-ping" } }), ok());
    ASSERT_EQ(click(b(), "menu-ping"), ok());
    ASSERT_TRUE(eventually([&] { return shows(b(), u"ping-sheet"_s); }, kStageWait)) << "no Ping editor";
    ASSERT_EQ(click(b(), "ping-name"), ok());
    const QString name = u"Answer "_s + text.left(8);
    ASSERT_EQ(typeText(b(), name), ok());
    shoot("editor");
    ASSERT_EQ(click(b(), "ping-save"), ok());
    ASSERT_TRUE(eventually([&] { return !shows(b(), u"ping-sheet"_s); }, kStageWait)) << "the editor stayed open";
    Json pings;
    ASSERT_TRUE(eventually([&] { return (pings = pingsAt(b())).size() == 1; }, kStageWait)) << "B holds no Ping";
    EXPECT_EQ(pings[0].value("name", ""), name.toStdString());
    EXPECT_FALSE(pings[0].value("done", true));
    const std::string card = "ping-card-" + pings[0].value("id", "");
    shoot("set");

    // The Data tab's Pings show its card; a tap opens the detail.
    ASSERT_EQ(b().ask(Json { { "op", "page" }, { "name", "FilesScreen" } }), ok());
    ASSERT_EQ(click(b(), "data-chip-" + std::to_string(kPingsChip)), ok());
    ASSERT_TRUE(eventually([&] { return shows(b(), qstr(card)); }, kStageWait)) << "no card for the Ping";
    EXPECT_TRUE(textShown(b(), name, qstr(card))) << "the card does not name the Ping";
    shoot("card");
    ASSERT_EQ(click(b(), card), ok());
    ASSERT_TRUE(eventually([&] { return shows(b(), u"ping-detail"_s); }, kStageWait)) << "no detail sheet";
    EXPECT_TRUE(textShown(b(), text, u"ping-open-message"_s)) << "the detail does not quote the message";
    shoot("detail");

    // Mark done: the sheet closes, the Ping is done and leaves the upcoming list.
    ASSERT_EQ(click(b(), "ping-done"), ok());
    ASSERT_TRUE(eventually(
        [&] {
            const Json now = pingsAt(b());
            return now.size() == 1 && now[0].value("done", false);
        },
        kStageWait))
        << "the Ping was not marked done";
    EXPECT_TRUE(eventually([&] { return !shows(b(), qstr(card)) && !shows(b(), u"ping-detail"_s); }, kStageWait))
        << "the done Ping still shows among the upcoming ones";
    EXPECT_TRUE(pingsAt(a()).empty()) << "a Ping left B";
    shoot("done");
}

} // namespace

} // namespace velkani::test
