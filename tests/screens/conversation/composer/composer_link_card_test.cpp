// The composer's link card on the conversation screen over a headless state:
// pages of a local page server on loopback (the fetcher's address policy
// admits loopback for the test only), the manual clock for the 600 ms
// countdown and the 6 s wait of a send.

#include "app/screens/conversation/composer/composer_controller.h"
#include "tests/screens/screen_fixture.h"
#include "tests/state/card_pages.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

#include "app/state/prefs/prefs_family.h"
#include "app/theme/theme_qml.h"

#include <QDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {
namespace {

// Must equal the contactId in the page loaded by SetUp, since sent() reads this chat to see what
// the screen sent.
const QString kNotes = u"saved-self"_s;

class ComposerLinkCardTest : public test::ScreenTest {
protected:
    void SetUp() override
    {
        addChat(Conversation(Contact(kNotes, u"Notes"_s, QString()), {}));
        // Sends the state's preview fetches to the test's own pages, where they can be held and
        // counted. It is set before the screen loads, so no fetch can go elsewhere.
        state().linkPreviewFetch = [this](QUrl url) { return m_pages.fetch(std::move(url)); };
        load(R"(
            import QtQuick
            import Velkani.Screens
            Window {
                width: 720; height: 640
                ConversationScreen { anchors.fill: parent; contactId: "saved-self" }
            })");
        settle();
    }

    // Dereferences the lookup without a check, so it may be called only while the screen from
    // SetUp is loaded.
    ComposerController& composer() { return *find<ComposerController>("composer-controller"); }
    QQuickItem* card() { return find("composer-link-card"); }
    bool cardShown() { return card() && card()->isVisible(); }
    // Gives an empty string for a label that is missing or hidden, so one comparison covers both
    // text and visibility. An item with an "english" property is read through it, which keeps the
    // expected text independent of the display language.
    QString cardText(const char* name)
    {
        QQuickItem* item = find(name);
        if (!item || !item->isVisible())
            return {};
        const QString english = item->property("english").toString();
        return english.isEmpty() ? item->property("text").toString() : english;
    }
    // Replaces the whole field rather than adding to it, so each call passes the full text as it
    // would stand after the typing.
    void type(const QString& text)
    {
        find("composer-field")->setProperty("text", text);
        test::drainEvents();
    }
    void enter()
    {
        find("composer-field")->forceActiveFocus();
        QTest::keyClick(m_window.get(), Qt::Key_Return);
    }
    void advance(std::chrono::milliseconds by)
    {
        m_clock.advance(by);
        test::drainEvents();
    }
    // The chat starts empty, so the size of this list is the number of messages sent so far in the
    // test.
    QList<Message> sent() { return state().loadedConversation(kNotes)->messages(); }

    test::ManualClock m_clock;
    test::CardPages m_pages;
};

// The second change comes at 599 ms and the card is still absent at 1198 ms. Without a restart it
// would have appeared at 600, so the extra millisecond proves that the countdown runs from the
// last change.
TEST_F(ComposerLinkCardTest, the_card_builds_600_ms_after_the_last_key_then_shows_the_title_from_one_fetch)
{
    const QString link = m_pages.page("/a", "Page A");
    type(u"see "_s + link);
    advance(599ms);
    type(u"see "_s + link + u" now"_s);
    advance(599ms);
    EXPECT_FALSE(cardShown()) << "every change that keeps a new link restarts the countdown";
    advance(1ms);
    ASSERT_TRUE(cardShown());
    // The spinner and the host, or already the title when the page was quick.
    if (composer().linkCard()->building()) {
        EXPECT_EQ(cardText("link-card-building"), u"Building preview on this device…"_s);
        EXPECT_EQ(cardText("link-card-host"), u"127.0.0.1"_s);
    }
    VELKANI_WAIT_EQ(cardText("link-card-title"), u"Page A"_s);
    EXPECT_EQ(cardText("link-card-building"), QString());
    EXPECT_FALSE(find("link-card-description")->isVisible()) << "the composer's compact card has no description";

    // Typing on after the link fetches nothing again.
    type(u"see "_s + link + u" now, really"_s);
    // Well past another 600 ms countdown, so a second fetch of the same link would have been
    // counted by now.
    advance(2s);
    EXPECT_EQ(m_pages.fetchesOf("/a"), 1);

    // Another link gets its own card.
    const QString other = m_pages.page("/b", "Page B");
    type(u"see "_s + other);
    advance(600ms);
    VELKANI_WAIT_EQ(cardText("link-card-title"), u"Page B"_s);
    EXPECT_EQ(m_pages.fetchesOf("/b"), 1);

    // A send reuses the finished card at once.
    enter();
    VELKANI_WAIT_EQ(sent().size(), 1);
    ASSERT_TRUE(sent().last().linkPreview());
    EXPECT_EQ(sent().last().linkPreview()->title(), u"Page B"_s);
    // Still one fetch after the send, so the message took the card that was already built.
    EXPECT_EQ(m_pages.fetchesOf("/b"), 1);
    EXPECT_FALSE(cardShown());
}

TEST_F(ComposerLinkCardTest, a_closed_card_stays_closed_for_its_link_until_the_next_send)
{
    const QString link = m_pages.page("/c", "Page C");
    type(link);
    advance(600ms);
    VELKANI_WAIT_EQ(cardText("link-card-title"), u"Page C"_s);
    composer().linkCard()->close();
    test::drainEvents();
    EXPECT_FALSE(cardShown());

    // The text changes but the link does not, and it is the link that the closing is remembered
    // for.
    type(link + u" and more"_s);
    advance(2s);
    EXPECT_FALSE(cardShown());
    enter();
    VELKANI_WAIT_EQ(sent().size(), 1);
    EXPECT_FALSE(sent().last().linkPreview()) << "a closed card is not sent";

    // After the send the same link gets its card again.
    type(link);
    advance(600ms);
    VELKANI_WAIT_EQ(cardText("link-card-title"), u"Page C"_s);
}

TEST_F(ComposerLinkCardTest, enter_right_after_a_paste_fetches_at_once_and_sends_once_within_6_s)
{
    const QString link = m_pages.page("/d", "Page D");
    // Holding the pages keeps the answer back until release(0), so the test decides when within
    // the 6 s wait the card arrives.
    m_pages.hold();
    type(u"look "_s + link);
    // No time has passed since the text was set, so the countdown can't have started the fetch;
    // the held request below comes from Enter itself.
    enter();
    enter();
    VELKANI_WAIT_EQ(m_pages.held(), 1u);
    EXPECT_TRUE(composer().sending());
    advance(5s);
    EXPECT_TRUE(sent().isEmpty());
    m_pages.release(0);
    VELKANI_WAIT_EQ(sent().size(), 1);
    ASSERT_TRUE(sent().last().linkPreview()) << "the page answered within the wait";
    EXPECT_EQ(sent().last().linkPreview()->title(), u"Page D"_s);
    // Lets anything still queued run first, so a second message caused by the second Enter would
    // be in the list when it is counted.
    test::drainEvents();
    EXPECT_EQ(sent().size(), 1) << "the second Enter was ignored";
    EXPECT_EQ(m_pages.fetchesOf("/d"), 1);
}

TEST_F(ComposerLinkCardTest, no_fetch_with_view_once_in_duress_or_with_previews_off)
{
    const QString link = m_pages.page("/e", "Page E");
    struct Row {
        const char* name;
        std::function<void()> arm;
        std::function<void()> disarm;
    };
    // The view-once row has no disarm, so that function is empty and the loop tests it before
    // calling; calling an empty std::function throws. The preference setters finish later, so
    // await keeps the typing from starting under the old setting.
    const Row rows[] = {
        { "view-once", [this] { composer().setViewOnce(true); }, {} },
        { "duress", [this] { state().update([](AppStateValues& v) { v.duressActive = true; }); },
            [this] { state().update([](AppStateValues& v) { v.duressActive = false; }); } },
        { "previews off", [this] { test::await(state().prefs().setLinkPreviews(false)); },
            [this] { test::await(state().prefs().setLinkPreviews(true)); } },
    };
    // Messages pile up in the one chat across the rows, so the expected count grows to 1, 2 and 3.
    qsizetype sends = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.arm();
        type(u"read "_s + link);
        advance(600ms);
        EXPECT_FALSE(cardShown());
        // Sending could ask for a preview too, so Enter is pressed in each state as well as
        // letting the countdown pass.
        enter();
        ++sends;
        VELKANI_WAIT_EQ(sent().size(), sends);
        EXPECT_FALSE(sent().last().linkPreview());
        if (row.disarm)
            row.disarm();
    }
    advance(2s);
    // All rows use the same link, so this one count covers the countdown and the send in all three
    // states.
    EXPECT_EQ(m_pages.fetchesOf("/e"), 0);
}

TEST_F(ComposerLinkCardTest, a_sent_card_shows_in_its_bubble_with_title_and_description)
{
    const QString sentLink = m_pages.page("/sent", "Velkani field notes");
    type(u"notes at "_s + sentLink);
    advance(600ms);
    VELKANI_WAIT_EQ(cardText("link-card-title"), u"Velkani field notes"_s);
    enter();
    VELKANI_WAIT_EQ(sent().size(), 1);
    // A second link is typed after the send so that the composer's card and the bubble's card are
    // on screen together.
    const QString pending = m_pages.page("/next", "The next page");
    type(u"and "_s + pending);
    advance(600ms);
    VELKANI_WAIT_EQ(cardText("link-card-title"), u"The next page"_s);
    settle();

    QQuickItem* bubbleCard = shownNamed(m_window->contentItem(), u"body-link-card"_s);
    ASSERT_TRUE(bubbleCard);
    // Both cards use the same names for their parts, so the lookup starts at the bubble's card; a
    // search of the whole window could return the composer's title instead.
    const auto shown = [&](const char* name) {
        QQuickItem* item = bubbleCard->findChild<QQuickItem*>(QString::fromUtf8(name));
        return item && item->isVisible() ? item->property("text").toString() : QString();
    };
    EXPECT_EQ(shown("link-card-title"), u"Velkani field notes"_s);
    EXPECT_EQ(shown("link-card-description"), u"About Velkani field notes"_s);
    EXPECT_EQ(shown("link-card-host"), u"127.0.0.1"_s);

    // Both cards drawn in both themes for a look, when asked for.
    const QString shots = qEnvironmentVariable("VELKANI_SHOTS_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        for (const bool dark : { false, true }) {
            ThemeQml::instance()->setDark(dark);
            settle();
            EXPECT_TRUE(
                m_window->grabWindow().save(shots + (dark ? u"/link-card-dark.png"_s : u"/link-card-light.png"_s)));
        }
        // The theme object is shared, so the light theme is put back for the tests that follow.
        ThemeQml::instance()->setDark(false);
    }
}

} // namespace
} // namespace velkani
