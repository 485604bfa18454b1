// Items shared into the app, offered by the home shell on an offscreen
// window: the summary of the queued items, the notice after a send, and
// the run of the "Send to" sheet over a fed share-in queue (closing it
// keeps the items but does not offer them again; a new item opens a fresh
// sheet with all of them).
#include "app/kit/kit_scopes.h"
#include "app/screens/home/home_controller.h"
#include "app/screens/home/share_in_flow.h"
#include "app/state/contacts/contacts_family.h"
#include "tests/net/net_fixture.h"
#include "tests/state/share_in_support.h"

#include "screen_fixture.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

using test::sharedFile;
using test::sharedText;

// Kinds come out in a fixed order whatever order the items arrive in: the last case passes a file
// before a photo and still reads "1 photo, 1 file". The total goes in front as soon as there is
// more than one item; a single item is named without it.
TEST(ShareInSummary, counts_photos_videos_files_and_messages_in_that_order)
{
    const SharedItem photo = sharedFile(u"p"_s, {}, u"/tmp/a.jpg"_s, u"image/jpeg"_s);
    const SharedItem video = sharedFile(u"v"_s, {}, u"/tmp/a.mp4"_s, u"video/mp4"_s);
    const SharedItem file = sharedFile(u"f"_s, {}, u"/tmp/a.pdf"_s, u"application/pdf"_s);
    const SharedItem text = sharedText(u"t"_s, u"hello"_s);
    SharedItem textWithPath = sharedText(u"tp"_s, u"see this"_s);
    textWithPath.path = u"/tmp/notes.txt"_s;
    struct Case {
        QList<SharedItem> items;
        QString summary;
    };
    const Case cases[] {
        { {}, u"Nothing left to send."_s },
        { { video }, u"1 video"_s },
        { { photo, text, photo, photo }, u"4 items · 3 photos, 1 message"_s },
        // Text that also names a file is a file.
        { { textWithPath }, u"1 file"_s },
        { { text, textWithPath, video, video, text }, u"5 items · 2 videos, 1 file, 2 messages"_s },
        { { file, photo }, u"2 items · 1 photo, 1 file"_s },
    };
    for (const Case& c : cases)
        EXPECT_EQ(shareSummary(c.items), c.summary);
}

// The first two numbers of an outcome are the sends that worked and those that failed, counting
// every item once per chat: 2 chats and 2 items end as 4 sent. The flag beside the text is true
// only when nothing failed.
TEST(ShareInReportText, names_the_chat_or_the_number_of_chats_and_adds_the_first_problem)
{
    const QString blocked = u"You blocked Ada."_s;
    const QString large = u"This file is too large to send."_s;
    struct Case {
        int chats;
        int total;
        ShareInOutcome outcome;
        ShareInReport report;
    };
    // With one chat, figures appear once there is more than one item: "3 sent to Ada", or "1 of 2
    // sent to Ada". If nothing got through, a known problem stands alone in place of the sentence;
    // after a partial send it follows a dash. Several chats give no item figures, so 2 sent and 1
    // failed still begins "Sent to 3 chats".
    const Case cases[] {
        { 1, 1, { 1, 0, std::nullopt }, { u"Sent to Ada"_s, true } },
        { 1, 3, { 3, 0, std::nullopt }, { u"3 sent to Ada"_s, true } },
        { 1, 2, { 0, 2, blocked }, { blocked, false } },
        { 1, 2, { 0, 2, std::nullopt }, { u"Could not send to Ada."_s, false } },
        { 1, 2, { 1, 1, large }, { u"1 of 2 sent to Ada — "_s + large, false } },
        { 1, 2, { 1, 1, std::nullopt }, { u"1 of 2 sent to Ada"_s, false } },
        { 2, 2, { 0, 4, std::nullopt }, { u"Could not send to 2 chats."_s, false } },
        { 2, 2, { 0, 4, blocked }, { blocked, false } },
        { 2, 2, { 4, 0, std::nullopt }, { u"Sent to 2 chats"_s, true } },
        { 3, 1, { 2, 1, blocked }, { u"Sent to 3 chats — "_s + blocked, false } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report.text.toStdString());
        EXPECT_EQ(shareInReport(c.chats == 1 ? u"Ada"_s : QString(), c.chats, c.total, c.outcome), c.report);
    }
}

// Runs the home shell on a share-in queue the test owns. The tests read the open sheet by its
// object names, what is still waiting from the state, and what was given up from the source's
// discarded list.
class ShareInSheetTest : public test::ScreenTest {
protected:
    ShareInSheetTest()
    {
        // The state and the test hold the same source, so later changes to its items reach the
        // next poll. m_source has a default initialiser and so exists before this body runs.
        state().setShareInSource(m_source);
        state().update([](AppStateValues& v) {
            v.bootReady = true;
            v.onboarded = true;
            v.tourSeen = true;
        });
        m_mark = test::logMark();
    }
    // Kept out of the constructor so a test can still change the state or add chats before the
    // home screen first sees them.
    void loadHome()
    {
        load("import QtQuick\n"
             "import QtQuick.Controls.Basic\n"
             "import Velkani.Screens\n"
             "Window {\n"
             "  width: 1200; height: 800\n"
             "  StackView {\n"
             "    id: nav\n"
             "    anchors.fill: parent\n"
             "    initialItem: HomeScreen { rootNavigator: nav }\n"
             "  }\n"
             "}\n");
        settle();
    }
    // Replaces the whole queue instead of adding to it: a test that wants an earlier item to stay
    // must pass it again.
    void share(QList<SharedItem> items)
    {
        m_source->items = std::move(items);
        state().pollShareIn();
    }
    QQuickItem* summary() const { return visibleNamed(u"share-in-summary"_s); }
    QString summaryText() const { return summary() ? summary()->property("text").toString() : QString(); }
    // Closes the open sheet as its corner button does: no chats chosen.
    void closeSheet()
    {
        // Needs an open sheet, since the route is found through its summary. A failed ASSERT
        // leaves only this helper; the calling test goes on.
        QObject* route = KitScopes::routeOf(summary());
        ASSERT_NE(route, nullptr);
        QMetaObject::invokeMethod(route, "finish", Q_ARG(QVariant, QVariant()));
        VELKANI_WAIT_TRUE(summary() == nullptr);
    }
    HomeController& home() const { return *m_window->findChild<HomeController*>(); }
    std::vector<std::string> logged(QStringView action) const
    {
        return test::loggedData(u"share_in"_s, action, m_mark);
    }

    std::shared_ptr<test::FedShareIn> m_source = std::make_shared<test::FedShareIn>();
    size_t m_mark = 0;
};

TEST_F(ShareInSheetTest, a_closed_share_is_not_offered_again_but_a_new_item_opens_a_fresh_sheet_with_all_of_them)
{
    loadHome();
    const SharedItem photo = sharedFile(u"p1"_s, u"b"_s, u"/tmp/1.jpg"_s, u"image/jpeg"_s);
    share({ photo, sharedFile(u"p2"_s, u"b"_s, u"/tmp/2.jpg"_s, u"image/jpeg"_s),
        sharedFile(u"p3"_s, u"b"_s, u"/tmp/3.jpg"_s, u"image/jpeg"_s), sharedText(u"t1"_s, u"look"_s) });
    VELKANI_WAIT_EQ(summaryText(), u"4 items · 3 photos, 1 message");
    EXPECT_EQ(logged(u"sheet"), (std::vector<std::string> { R"({"n":4})" }));
    // No chats yet, and none loaded: the sheet says it is still loading.
    ASSERT_NE(visibleNamed(u"share-in-empty"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"share-in-empty"_s)->property("english").toString(), u"Loading your :Handles…");
    EXPECT_EQ(visibleNamed(u"share-in-note"_s)->property("english").toString(), u"Closing keeps it for later");

    closeSheet();
    // Closing ends the offer without touching the queue: the state is no longer ready, yet all
    // four items stay pending and the source is told to discard none.
    VELKANI_WAIT_TRUE(!state().shareInReady());
    EXPECT_EQ(state().pendingShares().size(), 4);
    EXPECT_TRUE(m_source->discarded.isEmpty());
    // An update that changes nothing, then two settles, give a repeated offer the chance to
    // appear. Waiting for the summary to be missing would prove nothing, as it is already missing.
    state().update([](AppStateValues&) {});
    settle();
    settle();
    EXPECT_EQ(summary(), nullptr);
    EXPECT_EQ(logged(u"waiting"), (std::vector<std::string> { R"({"why":"closed"})" }));

    // The four kept items go in again with the new one, because share() replaces the list. The
    // second log entry then says 5, not 1: the fresh sheet offers the old items too.
    QList<SharedItem> more = m_source->items;
    more.append(sharedText(u"t2"_s, u"and this"_s));
    share(more);
    VELKANI_WAIT_EQ(summaryText(), u"5 items · 3 photos, 2 messages");
    EXPECT_EQ(logged(u"sheet"), (std::vector<std::string> { R"({"n":4})", R"({"n":5})" }));
}

TEST_F(ShareInSheetTest, nothing_is_offered_before_the_tour_and_the_reason_is_logged_once)
{
    state().update([](AppStateValues& v) { v.tourSeen = false; });
    loadHome();
    share({ sharedText(u"t1"_s, u"look"_s) });
    state().update([](AppStateValues&) {});
    settle();
    settle();
    EXPECT_EQ(summary(), nullptr);
    EXPECT_EQ(logged(u"waiting"), (std::vector<std::string> { R"({"why":"tour"})" }));
    // No new poll here: the item already waiting must be offered because the flag changed.
    state().update([](AppStateValues& v) { v.tourSeen = true; });
    VELKANI_WAIT_EQ(summaryText(), u"1 message");
}

TEST_F(ShareInSheetTest, discard_asks_first_then_removes_every_item_for_good)
{
    loadHome();
    share({ sharedText(u"t1"_s, u"one"_s), sharedText(u"t2"_s, u"two"_s) });
    VELKANI_WAIT_EQ(summaryText(), u"2 items · 2 messages");
    tapShown("share-in-discard");
    VELKANI_WAIT_TRUE(visibleNamed(u"dialog-body"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"dialog-title"_s)->property("english").toString(), u"Discard this share?");
    EXPECT_EQ(visibleNamed(u"dialog-body"_s)->property("english").toString(),
        u"The 2 shared items are removed from Velkani. Nothing was sent.");
    tapShown("dialog-confirm");
    VELKANI_WAIT_TRUE(summary() == nullptr);
    EXPECT_EQ(m_source->discarded, (QStringList { u"t1"_s, u"t2"_s }));
    EXPECT_TRUE(state().pendingShares().isEmpty());
}

TEST_F(ShareInSheetTest, new_items_while_a_dialog_lies_over_the_sheet_raise_a_fresh_sheet_on_top)
{
    loadHome();
    share({ sharedText(u"t1"_s, u"one"_s) });
    VELKANI_WAIT_EQ(summaryText(), u"1 message");
    // Kept for comparison only: the route may be gone by the time it is used, so it must not be
    // dereferenced.
    QObject* first = KitScopes::routeOf(summary());
    tapShown("share-in-discard");
    VELKANI_WAIT_TRUE(visibleNamed(u"dialog-body"_s) != nullptr);
    share({ sharedText(u"t1"_s, u"one"_s), sharedText(u"t2"_s, u"two"_s) });
    // A visible summary is not enough, since the old sheet had one as well; the route must differ.
    // The null test covers moments with no sheet in view.
    VELKANI_WAIT_TRUE(summary() && KitScopes::routeOf(summary()) != first);
    EXPECT_EQ(summaryText(), u"2 items · 2 messages");
    EXPECT_EQ(logged(u"sheet_raised").size(), 1u);
    // The old sheet went without closing its items.
    EXPECT_TRUE(state().shareInReady());
    EXPECT_TRUE(m_source->discarded.isEmpty());
}

TEST_F(ShareInSheetTest, with_no_chats_add_a_handle_opens_the_add_contact_sheet_and_keeps_the_share)
{
    // With dataReady set, an empty chat list means there are none; without it, as in the first
    // sheet test, the same item says it is still loading.
    state().update([](AppStateValues& v) { v.dataReady = true; });
    loadHome();
    share({ sharedText(u"t1"_s, u"one"_s) });
    VELKANI_WAIT_TRUE(visibleNamed(u"share-in-empty"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"share-in-empty"_s)->property("english").toString(),
        u"No :Handles to send to yet. Add one and come back — this share is kept for you until then.");
    tapShown("share-in-add-handle");
    VELKANI_WAIT_TRUE(visibleNamed(u"add-contact-sheet"_s) != nullptr);
    VELKANI_WAIT_TRUE(summary() == nullptr);
    EXPECT_EQ(state().pendingShares().size(), 1);
    EXPECT_TRUE(m_source->discarded.isEmpty());
}

TEST_F(ShareInSheetTest, a_chat_blocked_after_it_was_ticked_leaves_the_picks_and_gets_nothing)
{
    // Two ids matter here: the row is named after the contact id, c-ana, while blocking goes by
    // the account id, acct-ana.
    addChat(Conversation(Contact(u"c-ana"_s, u"Ana"_s, u"ana"_s, false, u"acct-ana"_s), {}));
    loadHome();
    share({ sharedText(u"t1"_s, u"one"_s) });
    VELKANI_WAIT_TRUE(visibleNamed(u"forward-to-c-ana"_s) != nullptr);
    tapShown("forward-to-c-ana");
    EXPECT_TRUE(visibleNamed(u"forward-send"_s)->isEnabled());
    // No longer a target: the pick neither counts nor goes.
    state().contacts().setBlocked(u"acct-ana"_s, true);
    VELKANI_WAIT_TRUE(visibleNamed(u"forward-to-c-ana"_s) == nullptr);
    EXPECT_FALSE(visibleNamed(u"forward-send"_s)->isEnabled());
    EXPECT_EQ(visibleNamed(u"forward-send"_s)->property("label").toString(), u"Pick :Handles"_s);
    EXPECT_EQ(home().paneKey(), QString());
    EXPECT_EQ(state().pendingShares().size(), 1);
}

} // namespace
} // namespace velkani
