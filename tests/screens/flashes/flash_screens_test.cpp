// The Flash screens over a headless state with the account's real
// database: the strip on the home opens the viewer, which times, steps and
// marks items viewed; the own footer, the take-down and the composer; the
// Flashes page's sections; and the texts the screens share.

#include "app/screens/flashes/flash_texts.h"
#include "app/screens/flashes/story_authors.h"
#include "app/screens/flashes/story_composer.h"
#include "app/screens/flashes/story_history.h"
#include "app/screens/flashes/story_media.h"
#include "app/screens/flashes/story_viewer.h"
#include "app/screens/home/home_routes.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/peers/peer_controls.h"
#include "app/state/peers/peers_family.h"
#include "app/state/social/flash_family.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/manual_clock.h"

#include <QSignalSpy>
#include <QTimeZone>

using namespace velkani;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Drives the real QML pages in a window: a test puts Flashes into the state through the inbound
// handler or by posting, loads the home as the bottom page of a StackView, then taps or calls a
// page's controller and reads back the shown texts, the controller or the stored item. Item timing
// follows a manual clock, while the waits let the event loop deliver the steps and page changes
// that follow. A page has to stop moving before it takes taps. The last tests need no window and
// call the text functions and the posting loop directly.
const QString kAda = u"c-ada"_s;
// Flashes are filed under the account id, while kAda is the id of the contact and its chat; peer
// controls need both.
const QString kAdaAccount = u"acct-ada-77"_s;
// SetUp adds no chat for this account, so a test that wants it shown as Bo adds the contact
// itself.
const QString kBoAccount = u"acct-bo-88"_s;

class FlashScreensTest : public test::ScreenStoreTest {
protected:
    void SetUp() override
    {
        // A fatal failure inside openStore ends SetUp here, before a chat is added to a state that
        // did not open.
        ASSERT_NO_FATAL_FAILURE(openStore());
        addChat(Conversation(Contact(kAda, u"Ada"_s, u"ada"_s, false, kAdaAccount), {}));
    }

    // A contact's Flash as the reader takes it in, posted `ago` before now.
    void receive(const QString& from, const char* id, const char* text, std::chrono::milliseconds ago = 0ms,
        const char* kind = "text")
    {
        // Expiry counts from the posting time, not from now: with `ago` at 60 min the Flash has 23
        // of its 24 hours (86,400,000 ms) left.
        const qint64 ts = m_clock.nowMs() - ago.count();
        test::await(state().inbound().incomingStory().handle(
            from, Json { { "kind", kind }, { "text", text }, { "id", id }, { "ts", ts }, { "exp", ts + 86'400'000 } }));
    }
    // Gives a copy as of the call, so a test asks again after a step to see `viewed` change. It is
    // empty when the author holds no such item.
    std::optional<StoryItem> held(const QString& author, const QString& id)
    {
        for (const StoryItem& item : state().flashes().storiesOf(author))
            if (item.id == id)
                return item;
        return std::nullopt;
    }

    // The home as the root navigator's first route, the way the app shows it.
    void loadHome()
    {
        // The home gets the StackView as its root navigator, so pages opened from it land on the
        // same stack that depth() and top() read. The fixed window size also fixes where tapPage
        // lands.
        load(R"(
            import QtQuick
            import QtQuick.Controls.Basic
            import Velkani.Screens
            Window {
                width: 420; height: 720
                StackView {
                    id: nav
                    objectName: "navigator"
                    anchors.fill: parent
                    initialItem: HomeScreen { rootNavigator: nav }
                }
            })");
        settle();
    }
    // The home alone is 1, and a page opened over it makes 2.
    int depth() const { return find("navigator")->property("depth").toInt(); }
    // The navigator's push or pop has ended: its pages take taps again.
    bool still() const { return !find("navigator")->property("busy").toBool(); }
    QQuickItem* top() const { return find("navigator")->property("currentItem").value<QQuickItem*>(); }
    // Null while another page is on top, so it can be polled both before the push and after the
    // pop.
    StoryViewerController* viewer() const
    {
        QQuickItem* page = top();
        return page && page->objectName() == u"story-viewer"_s ? page->findChild<StoryViewerController*>() : nullptr;
    }
    // Opens the viewer of `author` as the strip and the list do.
    StoryViewerController& openViewer(const QString& author)
    {
        // An empty author opens the account's own Flashes.
        StoryAuthorsController().openViewer(find("home-screen"), author);
        // Waits for the push to end as well, since taps during the transition would be lost. It
        // throws because a fatal gtest assertion cannot be used in a function that returns a
        // value.
        if (!test::waitUntil([&] { return viewer() != nullptr && still(); }) || !drawFrame())
            throw std::runtime_error("the viewer did not open");
        // The controller lives under the page, so the reference must not be used once the page has
        // closed.
        return *viewer();
    }
    // Gives an empty string both for an item that is not visible and for one without text. A match
    // with a non-empty text therefore also proves that the item is shown.
    QString shownText(const char* name) const
    {
        QQuickItem* item = visibleNamed(QString::fromUtf8(name));
        return item ? item->property("text").toString() : QString();
    }
    // The tap a user makes at `x` (a share of the width) halfway down the page.
    void tapPage(double x)
    {
        // In the 420 by 720 window a share of 0.2 lands at x 84, y 360, inside the left third,
        // which ends at 140.
        settle();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
            QPoint(static_cast<int>(m_window->width() * x), m_window->height() / 2));
    }

    // Built with the fixture, so it is in place before SetUp opens the store.
    test::ManualClock m_clock;
};

// ---- the main road

TEST_F(FlashScreensTest, the_strip_opens_the_viewer_which_shows_each_item_marks_it_viewed_and_closes_at_the_end)
{
    // Items are shown in the order they came in, so this one is on screen first.
    receive(kAdaAccount, "a1a1a1a1a1a1a1a1", "by the river");
    receive(kAdaAccount, "a2a2a2a2a2a2a2a2", "at dusk");
    loadHome();
    QQuickItem* ring = visibleNamed(u"story-ring"_s);
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->property("unviewed").toBool());
    EXPECT_EQ(shownText("story-bubble-label"), u":Ada"_s);
    test::saveScreenShots(m_window.get(), u"flash-strip"_s);

    tapShown("story-bubble-0");
    VELKANI_WAIT_TRUE(viewer() != nullptr && still());
    settle();
    EXPECT_EQ(shownText("flash-title"), u":Ada"_s);
    EXPECT_EQ(shownText("flash-text"), u"by the river"_s);
    EXPECT_EQ(shownText("flash-ago"), u"Just now"_s);
    // Opening the viewer marks the shown item alone; the second stays unviewed until its turn
    // comes.
    EXPECT_TRUE(held(kAdaAccount, u"a1a1a1a1a1a1a1a1"_s)->viewed);
    EXPECT_FALSE(held(kAdaAccount, u"a2a2a2a2a2a2a2a2"_s)->viewed);

    // A text item lasts five seconds, so this ends the first exactly; the step is then awaited
    // through the event loop.
    m_clock.advance(5s);
    VELKANI_WAIT_EQ(viewer()->index(), 1);
    settle();
    EXPECT_EQ(shownText("flash-text"), u"at dusk"_s);
    EXPECT_TRUE(held(kAdaAccount, u"a2a2a2a2a2a2a2a2"_s)->viewed);
    // The end of the last item closes the page, which leaves the home alone on the stack.
    m_clock.advance(5s);
    VELKANI_WAIT_EQ(depth(), 1);
    // Back on the chats the ring is plain: everything was seen.
    settle();
    EXPECT_FALSE(visibleNamed(u"story-ring"_s)->property("unviewed").toBool());
}

TEST_F(FlashScreensTest, the_composer_posts_a_text_of_at_most_280_characters_and_own_flashes_alone_show_no_strip)
{
    loadHome();
    // Without an own Flash the avatar opens the composer; once one is posted, the same tap opens
    // the viewer.
    tapShown("chats-header-avatar");
    VELKANI_WAIT_TRUE(visibleNamed(u"flash-composer"_s));
    settle();
    tapShown("flash-it");
    // Gives a sheet that wrongly closes the time to do so before it is looked for.
    settle();
    EXPECT_TRUE(visibleNamed(u"flash-composer"_s)) << "an empty text posts nothing and the sheet stays";

    QQuickItem* field = visibleNamed(u"prompt-field-lines"_s);
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    // The field drops what goes beyond its limit: of 300 typed characters the last 20 are lost,
    // and the posted body has the same 280.
    for (int i = 0; i < 300; ++i)
        QTest::keyClick(m_window.get(), 'x');
    EXPECT_EQ(field->property("text").toString().size(), 280);
    test::saveScreenShots(m_window.get(), u"flash-composer"_s);
    tapShown("flash-it");
    VELKANI_WAIT_EQ(state().flashes().myStories().size(), 1u);
    EXPECT_EQ(state().flashes().myStories().front().body, QString(280, u'x'));
    VELKANI_WAIT_TRUE(!visibleNamed(u"flash-composer"_s));
    settle();
    EXPECT_EQ(visibleNamed(u"story-strip"_s), nullptr) << "no contact Flash, no strip";

    // With an own Flash the avatar opens the viewer of My Flashes.
    tapShown("chats-header-avatar");
    VELKANI_WAIT_TRUE(viewer() != nullptr && still());
    settle();
    EXPECT_EQ(shownText("flash-title"), u"My Flashes"_s);
    // An own item has the view count in its footer, where a contact's item has the reply button.
    EXPECT_EQ(shownText("flash-seen"), u"No views yet"_s);
    EXPECT_FALSE(visibleNamed(u"flash-reply"_s));
}

// ---- timing

TEST_F(FlashScreensTest, a_text_item_counts_five_down_to_one_and_holding_pauses_bar_and_label)
{
    receive(kAdaAccount, "b1b1b1b1b1b1b1b1", "one");
    receive(kAdaAccount, "b2b2b2b2b2b2b2b2", "two");
    loadHome();
    StoryViewerController& v = openViewer(kAdaAccount);
    QStringList labels;
    // The label is read before each advance, so the first reading is at 0 s and the fifth at 4 s.
    for (int i = 0; i < 5; ++i) {
        labels.append(v.secondsLabel());
        m_clock.advance(1s);
        // The fifth advance reaches the full five seconds and may already have changed the item,
        // so the index is checked after the first four alone.
        if (i < 4) {
            EXPECT_EQ(v.index(), 0);
        }
    }
    EXPECT_EQ(labels, (QStringList { u"5s"_s, u"4s"_s, u"3s"_s, u"2s"_s, u"1s"_s }));
    VELKANI_WAIT_EQ(v.index(), 1);
    EXPECT_EQ(v.secondsLabel(), u"5s"_s);

    // Two of five seconds are gone when the hold begins, which leaves the label at 3s.
    m_clock.advance(2s);
    v.hold();
    const double paused = v.progress();
    m_clock.advance(10s);
    // Real time for the event loop, in which a timer that ignored the hold would move the item on.
    QTest::qWait(40);
    EXPECT_EQ(v.index(), 1);
    EXPECT_DOUBLE_EQ(v.progress(), paused);
    EXPECT_EQ(v.secondsLabel(), u"3s"_s);
    v.release();
    m_clock.advance(1s);
    EXPECT_EQ(v.secondsLabel(), u"2s"_s);
    // Two seconds before the hold and one after it make 3 of 5, or 0.6; the ten seconds held do
    // not count.
    EXPECT_NEAR(v.fractions()[1].toDouble(), 0.6, 1e-9);
    // An item already passed has its bar full.
    EXPECT_EQ(v.fractions()[0].toDouble(), 1.0);
}

TEST_F(FlashScreensTest, a_media_item_shows_its_length_follows_playback_ignores_a_hold_and_moves_on_at_its_end)
{
    // This video names no blob to download, so the test plays the part of the player and calls
    // mediaTick and mediaDone itself.
    receive(kAdaAccount, "c1c1c1c1c1c1c1c1", "", 0ms, "video");
    receive(kAdaAccount, "c2c2c2c2c2c2c2c2", "after");
    loadHome();
    StoryViewerController& v = openViewer(kAdaAccount);
    ASSERT_TRUE(v.mediaTimed());
    EXPECT_EQ(v.secondsLabel(), QString()) << "no label before the length is known";
    // The seconds left are rounded up: 12,300 ms reads 13s.
    v.mediaTick(0, 12'300);
    EXPECT_EQ(v.secondsLabel(), u"13s"_s);
    // A total of -1 keeps the length already known, so 6,150 of 12,300 ms is half, and the 6,150
    // ms left read 7s.
    v.mediaTick(6'150, -1);
    EXPECT_DOUBLE_EQ(v.fractions()[0].toDouble(), 0.5);
    EXPECT_EQ(v.secondsLabel(), u"7s"_s);
    v.hold();
    // Longer than the whole clip, so an item timed by the clock would have ended here even without
    // the hold.
    m_clock.advance(20s);
    QTest::qWait(40);
    EXPECT_EQ(v.index(), 0) << "the player times a media item, not the clock";
    v.release();
    v.mediaDone();
    // Checked without a wait, since mediaDone steps on at once; the text item that follows starts
    // with its own five seconds.
    EXPECT_EQ(v.index(), 1);
    EXPECT_EQ(v.secondsLabel(), u"5s"_s);
}

// ---- navigation

TEST_F(FlashScreensTest, taps_by_thirds_step_back_and_forth_and_the_last_item_pops_the_page_once)
{
    receive(kAdaAccount, "d1d1d1d1d1d1d1d1", "one");
    receive(kAdaAccount, "d2d2d2d2d2d2d2d2", "two");
    loadHome();
    StoryViewerController& v = openViewer(kAdaAccount);
    // Two seconds in, so an item that restarted would read 5s and not 3s after the next tap.
    m_clock.advance(2s);
    tapPage(0.2);
    EXPECT_EQ(v.index(), 0) << "nothing before the first item";
    EXPECT_EQ(v.secondsLabel(), u"3s"_s) << "and it does not restart";
    // The middle third steps forward just as the right one does.
    tapPage(0.5);
    EXPECT_EQ(v.index(), 1);
    m_clock.advance(3s / 2);
    // At 0.3 the tap is at x 126, still left of the border at 140.
    tapPage(0.3);
    EXPECT_EQ(v.index(), 0);
    EXPECT_EQ(v.secondsLabel(), u"5s"_s) << "going back restarts the item";
    // Returns to the second item, so that the next tap forward has nothing left to show.
    tapPage(0.9);

    // The spy is set up before the last tap and keeps its count after the page has gone.
    QSignalSpy closes(&v, &StoryViewerController::closeRequested);
    tapPage(0.9);
    VELKANI_WAIT_EQ(depth(), 1);
    EXPECT_EQ(closes.count(), 1);
}

TEST_F(FlashScreensTest, an_earlier_item_taken_down_leaves_the_shown_one_in_view_and_its_time_running)
{
    receive(kAdaAccount, "c1c1c1c1c1c1c1c1", "one");
    receive(kAdaAccount, "c2c2c2c2c2c2c2c2", "two");
    receive(kAdaAccount, "c3c3c3c3c3c3c3c3", "three");
    loadHome();
    StoryViewerController& v = openViewer(kAdaAccount);
    // Puts "two" at index 1 with an item before it, which is the one taken down below.
    v.next();
    m_clock.advance(2s);
    // The take-down comes as a control from the author, naming the Flash by its id, while the
    // viewer is open.
    test::await(state().peers().peerControls().apply(
        kAdaAccount, kAda, Json { { "op", "story_del" }, { "target", "c1c1c1c1c1c1c1c1" } }, std::nullopt));
    ASSERT_EQ(v.count(), 2);
    // The shown item is followed by what it is, not by its place: "two" moves from index 1 to 0
    // and keeps the 3 seconds it had left.
    EXPECT_EQ(v.index(), 0);
    EXPECT_EQ(v.body(), u"two"_s);
    EXPECT_EQ(v.secondsLabel(), u"3s"_s) << "the item does not restart";
    settle();
    EXPECT_EQ(shownText("flash-text"), u"two"_s);
}

TEST_F(FlashScreensTest, a_second_close_request_pops_nothing)
{
    receive(kAdaAccount, "e1e1e1e1e1e1e1e1", "one");
    loadHome();
    // A page under the viewer that must stay.
    HomeRoutes::instance()->pushPage(find("home-screen"), u"StatusListScreen"_s);
    // With this page in between, a second pop would show as depth 1 instead of 2.
    VELKANI_WAIT_EQ(depth(), 2);
    StoryViewerController& v = openViewer(kAdaAccount);
    ASSERT_EQ(depth(), 3);
    QSignalSpy closes(&v, &StoryViewerController::closeRequested);
    // The single item has no successor, so next() asks to close. The two calls after it come
    // before the event loop has run here, and they must not ask again.
    v.next();
    v.closeOnce();
    v.next();
    VELKANI_WAIT_EQ(depth(), 2);
    // Depth 2 is reached by the first pop already; a wrong second one needs this time to show.
    settle();
    EXPECT_EQ(closes.count(), 1);
    EXPECT_EQ(depth(), 2);
    EXPECT_EQ(top()->objectName(), u"status-list"_s);
}

TEST_F(FlashScreensTest, an_unknown_author_is_named_by_the_start_of_the_id_and_an_author_without_items_closes)
{
    receive(kBoAccount, "f1f1f1f1f1f1f1f1", "hello");
    loadHome();
    openViewer(kBoAccount);
    // The account has no chat, so the title uses the first six characters of acct-bo-88.
    EXPECT_EQ(shownText("flash-title"), u"velkani:acct-b"_s);
    QQuickItem* first = top();
    // Changing the author on the open page makes it load again, and an author without items closes
    // it.
    first->setProperty("author", u"acct-nobody"_s);
    VELKANI_WAIT_EQ(depth(), 1);
}

// ---- own items

TEST_F(FlashScreensTest, taking_down_the_middle_of_three_shows_the_third_and_the_only_one_closes_the_page)
{
    // The clock moves between posts so that the three have different times and a settled order.
    for (const char* text : { "first", "second", "third" }) {
        test::await(state().flashes().postTextStory(QString::fromUtf8(text)));
        m_clock.advance(1s);
    }
    loadHome();
    StoryViewerController& v = openViewer(QString());
    // Own items also run from the oldest on, so one step leads to the middle one.
    v.next();
    ASSERT_EQ(v.body(), u"second"_s);
    tapShown("flash-remove");
    VELKANI_WAIT_TRUE(visibleNamed(u"dialog-confirm"_s));
    // The cancelled dialog must leave both the three items and the running time as they were.
    tapShown("dialog-cancel");
    VELKANI_WAIT_TRUE(!visibleNamed(u"dialog-confirm"_s));
    EXPECT_EQ(v.count(), 3);
    EXPECT_TRUE(v.progressRunning()) << "a cancelled take-down resumes the item";

    tapShown("flash-remove");
    VELKANI_WAIT_TRUE(visibleNamed(u"dialog-confirm"_s));
    tapShown("dialog-confirm");
    // With the middle one gone "third" moves up into its place, so the viewer has an item to show
    // and stays open.
    VELKANI_WAIT_EQ(v.count(), 2);
    EXPECT_EQ(v.body(), u"third"_s);
    // Taking a Flash down removes it from the items on show but not from the history.
    EXPECT_EQ(state().flashes().myStoryHistory().size(), 3u) << "the Flashbacks keep it";
    EXPECT_EQ(depth(), 2);
}

TEST_F(FlashScreensTest, taking_down_the_only_own_flash_closes_the_viewer)
{
    test::await(state().flashes().postTextStory(u"alone"_s));
    loadHome();
    openViewer(QString());
    tapShown("flash-remove");
    VELKANI_WAIT_TRUE(visibleNamed(u"dialog-confirm"_s));
    tapShown("dialog-confirm");
    // No item is left to move to, so the viewer goes and the home remains.
    VELKANI_WAIT_EQ(depth(), 1);
}

// ---- the contact's footer

TEST_F(FlashScreensTest, a_quick_reaction_stays_selected_until_the_next_item_and_is_never_a_step)
{
    receive(kAdaAccount, "1a1a1a1a1a1a1a1a", "one");
    receive(kAdaAccount, "2a2a2a2a2a2a2a2a", "two");
    loadHome();
    StoryViewerController& v = openViewer(kAdaAccount);
    tapShown("flash-react-5");
    EXPECT_EQ(v.reacted(), u"🔥"_s);
    // The item is paused while the pictures are taken. Neither this hold nor its release may count
    // as a step, which the index check below covers too.
    v.hold();
    test::saveScreenShots(m_window.get(), u"flash-viewer"_s);
    v.release();
    EXPECT_EQ(v.index(), 0) << "taps on the footer never step";
    EXPECT_TRUE(visibleNamed(u"flash-react-5"_s)->property("selected").toBool());
    v.next();
    // The selection belongs to the item on screen and is cleared by the step.
    EXPECT_EQ(v.reacted(), QString());
}

TEST_F(FlashScreensTest, a_cancelled_reply_restarts_the_item_an_empty_one_sends_nothing_and_a_sent_one_says_so)
{
    receive(kAdaAccount, "3b3b3b3b3b3b3b3b", "one");
    loadHome();
    StoryViewerController& v = openViewer(kAdaAccount);
    // Finds the chat anew on each call, so no reference is kept across a send that may change the
    // list.
    const auto adaChat = [&]() -> const Conversation& {
        for (const Conversation& chat : state().conversations())
            if (chat.contact().accountId() == kAdaAccount)
                return chat;
        throw std::runtime_error("no chat with Ada");
    };
    const auto messages = [&] { return adaChat().messages().size(); };
    const auto before = messages();
    // Three seconds in, a resumed item would read 2s. The 5s after the cancel shows that a
    // cancelled reply restarts the item, unlike a cancelled take-down, which resumes it.
    m_clock.advance(3s);
    tapShown("flash-reply");
    VELKANI_WAIT_TRUE(visibleNamed(u"form-cancel"_s));
    EXPECT_FALSE(v.progressRunning());
    tapShown("form-cancel");
    VELKANI_WAIT_TRUE(!visibleNamed(u"form-cancel"_s));
    EXPECT_EQ(v.secondsLabel(), u"5s"_s);
    EXPECT_EQ(messages(), before);

    tapShown("flash-reply");
    VELKANI_WAIT_TRUE(visibleNamed(u"prompt-field-lines"_s));
    // Key clicks go to the window, which passes them to the item with focus.
    visibleNamed(u"prompt-field-lines"_s)->forceActiveFocus();
    for (const char key : std::string("lovely"))
        QTest::keyClick(m_window.get(), key);
    tapShown("form-confirm");
    VELKANI_WAIT_EQ(noticeText(), u"Reply sent"_s);
    VELKANI_WAIT_EQ(messages(), before + 1);
    const Message& sent = adaChat().messages().back();
    EXPECT_EQ(sent.text(), u"lovely"_s);
    // The reply quotes the Flash's text for the reader, while the wire reference names the Flash
    // by its id.
    EXPECT_EQ(sent.replyToText(), u"Flash · one"_s);
    EXPECT_EQ(sent.replyToWire(), u"story:3b3b3b3b3b3b3b3b"_s);
}

// ---- the Flashes page

TEST_F(FlashScreensTest, the_flashes_page_holds_my_status_recent_and_viewed_updates)
{
    addChat(Conversation(Contact(u"c-bo"_s, u"Bo"_s, u"bo"_s, false, kBoAccount), {}));
    // The two ages lie on either side of the change from minutes to hours: 59 min still reads in
    // minutes, 60 min reads 1 h.
    receive(kAdaAccount, "4c4c4c4c4c4c4c4c", "seen", 59min);
    receive(kBoAccount, "5d5d5d5d5d5d5d5d", "new", 60min);
    // Viewing its single item moves Ada's row to the viewed section, whose rows are numbered from
    // 0 again.
    test::await(state().flashes().markStoryViewed(*held(kAdaAccount, u"4c4c4c4c4c4c4c4c"_s)));
    loadHome();
    HomeRoutes::instance()->pushPage(find("home-screen"), u"StatusListScreen"_s);
    VELKANI_WAIT_TRUE(visibleNamed(u"status-recent-0"_s));
    EXPECT_EQ(visibleNamed(u"status-mine"_s), nullptr) << "no own Flash, no own row";
    // The parts have the same names in every row, so they are looked up inside the given row. That
    // row must be visible already, or there is nothing to search.
    const auto rowText = [&](const char* row, const char* part) {
        return test::shownNamed(visibleNamed(QString::fromUtf8(row)), QString::fromUtf8(part))
            ->property("text")
            .toString();
    };
    EXPECT_EQ(rowText("status-recent-0", "status-row-title"), u":Bo"_s);
    EXPECT_EQ(rowText("status-recent-0", "status-row-subtitle"), u"1 h ago · 1 update"_s);
    EXPECT_EQ(rowText("status-viewed-0", "status-row-subtitle"), u"59 min ago · 1 update"_s);

    test::await(state().flashes().postTextStory(u"mine"_s));
    // The page is open while the Flash is posted, so the row has to appear without a reload.
    VELKANI_WAIT_TRUE(visibleNamed(u"status-mine"_s));
    EXPECT_EQ(rowText("status-mine", "status-row-title"), u"My Flashes"_s);
    EXPECT_EQ(rowText("status-mine", "status-row-subtitle"), u"Just now · 1 update"_s);
}

TEST_F(FlashScreensTest, with_only_own_flashes_the_page_shows_the_empty_note)
{
    test::await(state().flashes().postTextStory(u"mine"_s));
    loadHome();
    HomeRoutes::instance()->pushPage(find("home-screen"), u"StatusListScreen"_s);
    VELKANI_WAIT_TRUE(visibleNamed(u"status-empty"_s));
    // The own row shows beside contacts' updates, as in the test before; with none of those the
    // note takes the whole page.
    EXPECT_EQ(visibleNamed(u"status-mine"_s), nullptr);
}

// ---- the Flashbacks

TEST_F(FlashScreensTest, the_flashbacks_count_views_replies_and_reactions_and_search_the_bodies)
{
    addChat(Conversation(Contact(u"c-bo"_s, u"Bo"_s, u"bo"_s, false, kBoAccount), {}));
    test::await(state().flashes().postTextStory(u"Sunrise walk"_s));
    // A minute between the posts makes the newest-first order certain.
    m_clock.advance(1min);
    test::await(state().flashes().postTextStory(u"night"_s));
    // The history has the newest first, so its last entry is the post made first.
    const QString sunrise = state().flashes().myStoryHistory().back().id;
    // Sends a peer's control for the sunrise post, under the peer's account and the chat it came
    // in.
    const auto control = [&](const QString& peer, const QString& chat, Json ctl) {
        ctl["target"] = sunrise;
        test::await(state().peers().peerControls().apply(peer, chat, std::move(ctl), std::nullopt));
    };
    control(kAdaAccount, kAda, Json { { "op", "story_view" } });
    control(kBoAccount, u"c-bo"_s, Json { { "op", "story_view" } });
    control(kAdaAccount, kAda, Json { { "op", "story_react" }, { "emoji", "🔥" } });
    loadHome();
    HomeRoutes::instance()->pushPage(find("home-screen"), u"StoryHistoryScreen"_s);
    VELKANI_WAIT_TRUE(visibleNamed(u"flashback-row-1"_s));
    auto* history = top()->findChild<StoryHistoryController*>();
    // Reads the rows again on each call, because the search and the filter replace them.
    const auto rowOf = [&](int i) { return history->rows()[i].toMap(); };
    EXPECT_EQ(rowOf(0)[u"preview"_s], u"night"_s) << "newest first";
    // Two views, no reply and one reaction also cover the plural after 0 and the singular after 1.
    EXPECT_EQ(rowOf(1)[u"counts"_s], u"2 views · 0 replies · 1 reaction"_s);
    EXPECT_EQ(rowOf(1)[u"viewers"_s], 2);
    test::saveScreenShots(m_window.get(), u"flash-flashbacks"_s);
    EXPECT_TRUE(rowOf(1)[u"live"_s].toBool());

    // The search ignores the spaces around the words and the case, so "  SUN " finds "Sunrise
    // walk".
    history->setQuery(u"  SUN "_s);
    ASSERT_EQ(history->rows().size(), 1);
    EXPECT_EQ(rowOf(0)[u"preview"_s], u"Sunrise walk"_s);
    EXPECT_EQ(history->chips()[0].toMap()[u"count"_s], 1) << "the counts follow the search";
    history->setQuery(u"zzz"_s);
    EXPECT_EQ(history->nothingShown(), u"No Flashes match."_s);
    // The empty page has one text for a search without a match and another for an empty filter, so
    // the search is cleared before the filter is tried.
    history->setQuery(QString());
    history->setBucket(StoryHistoryController::photo);
    EXPECT_TRUE(history->rows().isEmpty());
    EXPECT_EQ(history->nothingShown(), u"Nothing in this filter yet."_s);
    // The chosen filter leaves no rows, yet this chip still counts both posts: the counts follow
    // the search and not the filter.
    EXPECT_EQ(history->chips()[1].toMap()[u"count"_s], 2);

    // The insights show what the Flash held.
    history->setBucket(StoryHistoryController::all);
    QSignalSpy stats(history, &StoryHistoryController::statsRequested);
    history->openStats(sunrise);
    // Has to hold before the arguments of the first signal are read.
    ASSERT_EQ(stats.count(), 1);
    EXPECT_EQ(stats[0][0].toStringList(), (QStringList { u":Ada"_s, u":Bo"_s }));
    EXPECT_TRUE(stats[0][1].toStringList().isEmpty());
    VELKANI_WAIT_TRUE(visibleNamed(u"flash-insights"_s));
}

TEST_F(FlashScreensTest, a_cancelled_take_down_keeps_the_menu_and_an_expired_flash_offers_only_deletion)
{
    test::await(state().flashes().postTextStory(u"hello"_s));
    loadHome();
    HomeRoutes::instance()->pushPage(find("home-screen"), u"StoryHistoryScreen"_s);
    // The row is visible while the page is still sliding in, so the tap also waits for the end of
    // the push.
    VELKANI_WAIT_TRUE(visibleNamed(u"flashback-row-0"_s) && still());
    tapShown("flashback-options");
    VELKANI_WAIT_TRUE(visibleNamed(u"flashback-remove"_s));
    tapShown("flashback-remove");
    VELKANI_WAIT_TRUE(visibleNamed(u"dialog-cancel"_s));
    // Cancelling closes the dialog alone; confirming further down closes the menu under it as
    // well.
    tapShown("dialog-cancel");
    VELKANI_WAIT_TRUE(!visibleNamed(u"dialog-cancel"_s));
    EXPECT_TRUE(visibleNamed(u"flashback-menu"_s)) << "the menu stays open";
    tapShown("flashback-remove");
    VELKANI_WAIT_TRUE(visibleNamed(u"dialog-confirm"_s));
    tapShown("dialog-confirm");
    VELKANI_WAIT_TRUE(!visibleNamed(u"flashback-menu"_s));
    auto* history = top()->findChild<StoryHistoryController*>();
    // The row stays after the take-down and merely stops being live. This happens through the
    // take-down, with no time passing on the clock.
    VELKANI_WAIT_TRUE(!history->rows()[0].toMap()[u"live"_s].toBool());
    const QString id = history->rows()[0].toMap()[u"id"_s].toString();
    // Stops the test before the single entry is read if the menu has another size.
    ASSERT_EQ(history->menuOf(id).size(), 1);
    EXPECT_EQ(history->menuOf(id)[0].toMap()[u"title"_s], u"Delete from Flashbacks"_s);
}

// ---- item views

TEST_F(FlashScreensTest, a_media_item_that_cannot_be_fetched_shows_the_failure_and_reports_nothing)
{
    // Without a blob id there is nothing to fetch, so loading fails with no help from a relay.
    receive(kAdaAccount, "6e6e6e6e6e6e6e6e", "", 0ms, "video");
    loadHome();
    StoryViewerController& v = openViewer(kAdaAccount);
    QQuickItem* view = visibleNamed(u"flash-media"_s);
    ASSERT_NE(view, nullptr);
    auto* player = view->property("player").value<StoryMediaPlayer*>();
    ASSERT_NE(player, nullptr);
    QSignalSpy ticks(player, &StoryMediaPlayer::tick);
    VELKANI_WAIT_TRUE(visibleNamed(u"flash-load-failed"_s));
    EXPECT_EQ(shownText("flash-load-failed"), u"Couldn't load this story"_s);
    EXPECT_EQ(ticks.count(), 0);
    EXPECT_EQ(player->copyPath(), QString());
    EXPECT_EQ(v.index(), 0) << "a failed item stays until the user moves on";
    // No length was ever reported, so there is no label; nor does the failure count as the end of
    // the item.
    EXPECT_EQ(v.secondsLabel(), QString());
}

// ---- texts and the posting of picked items

TEST(FlashTexts, the_list_age_reads_minutes_then_hours_then_yesterday)
{
    // Both times are passed in, so any fixed moment in milliseconds will do and no clock is
    // needed.
    constexpr qint64 kNow = 1'800'000'000'000;
    const struct {
        qint64 minutes;
        const char* expected;
    } rows[] = { { 0, "Just now" }, { 1, "1 min ago" }, { 59, "59 min ago" }, { 60, "1 h ago" },
        { 23 * 60 + 59, "23 h ago" }, { 24 * 60, "Yesterday" } };
    // Whole hours are counted downwards: 1,439 minutes still read 23 h, and one minute more reads
    // Yesterday.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.minutes);
        EXPECT_EQ(StoryAuthorsController::listAgo(kNow - row.minutes * 60'000, kNow), QString::fromUtf8(row.expected));
    }
}

TEST(FlashTexts, a_video_is_told_by_its_type_or_its_ending_in_any_case)
{
    const struct {
        const char* name;
        const char* mime;
        bool video;
    } rows[] = { { "CLIP.MOV", "", true }, { "a.bin", "", false }, { "a.bin", "application/octet-stream", false },
        { "noext", "video/mp4", true }, { "x.webm", "", true }, { "mov", "", false },
        { "photo.jpg", "image/jpeg", false } };
    // A video type is enough without an ending, and a video ending is enough without a type. The
    // bare name "mov" has no dot and so no ending.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(isVideoFile(QString::fromUtf8(row.name), QString::fromUtf8(row.mime)), row.video);
    }
}

TEST(FlashTexts, when_reads_the_time_today_yesterday_by_calendar_date_and_the_date_before)
{
    // The night the clocks go back in Berlin: 25 hours from midnight to midnight.
    const QTimeZone berlin("Europe/Berlin");
    // Fails here when the system has no time zone data, instead of giving confusing texts below.
    ASSERT_TRUE(berlin.isValid());
    // From 00:10 on the 25th to this moment is 25 h 20 min, because the night's extra hour counts
    // too. A rule of 24 hours would print a date there, but the calendar says Yesterday.
    const QDateTime now(QDate(2026, 10, 26), QTime(0, 30), berlin);
    const struct {
        QDateTime posted;
        const char* expected;
    } rows[] = {
        { QDateTime(QDate(2026, 10, 26), QTime(0, 5), berlin), "00:05" },
        { QDateTime(QDate(2026, 10, 25), QTime(23, 59), berlin), "Yesterday 23:59" },
        // More than 24 hours before, yet the calendar day before.
        { QDateTime(QDate(2026, 10, 25), QTime(0, 10), berlin), "Yesterday 00:10" },
        { QDateTime(QDate(2026, 10, 24), QTime(23, 50), berlin), "24/10/2026 23:50" },
        { QDateTime(QDate(2026, 3, 7), QTime(8, 0), berlin), "7/3/2026 08:00" },
    };
    // The date is written without leading zeros, the time with them, as in 7/3/2026 08:00.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(storyWhen(row.posted, now), QString::fromUtf8(row.expected));
    }
}

TEST(FlashMany, picked_items_post_in_order_a_failure_does_not_stop_the_rest_and_is_counted)
{
    std::vector<int> ran;
    std::vector<StoryComposerController::PostingJob> jobs;
    for (int i = 0; i < 4; ++i)
        jobs.push_back([&ran, i]() -> QCoro::Task<bool> {
            // The log and the number go in as parameters, which the coroutine copies into its own
            // frame. Captures would stay in the lambda object, which may be gone when the
            // coroutine resumes after its delay.
            return [](std::vector<int>* log, int n) -> QCoro::Task<bool> {
                // The delays fall from 5 to 2 ms, so jobs run side by side would finish in
                // reverse; the order 0 to 3 shows that each waits for the one before.
                co_await velkani::delayFor(std::chrono::milliseconds(5 - n));
                // Logged before the throw, so a job that fails still appears in the order.
                log->push_back(n);
                if (n == 2)
                    throw std::runtime_error("upload failed");
                co_return n != 1;
            }(&ran, i);
        });
    // Job 1 fails by returning false and job 2 by throwing, and both ways are counted alike; the
    // exception does not reach this call.
    EXPECT_EQ(test::await(StoryComposerController::flashMany(std::move(jobs))), 2);
    EXPECT_EQ(ran, (std::vector<int> { 0, 1, 2, 3 }));
}

} // namespace
