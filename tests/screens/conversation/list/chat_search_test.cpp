// In-chat search over a headless state and the real encrypted database:
// the hits bar's chips for one hit and for several, the blink on the
// manual clock, hits that start at the newest (or at the bubble a label
// search came from), a hit beyond the loaded pages, opening the chat at a
// deleted message, and the search sheet's notes.
#include "app/models/conversation.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/screens/conversation/list/chat_hits.h"
#include "app/screens/conversation/list/chat_search.h"
#include "app/screens/conversation/list/message_list_scroller.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/qt_printers.h"

#include <chrono>

using namespace velkani;
using velkani::test::await;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// ManualClock's start, 2026-10-22T10:46:52Z.
constexpr qint64 kNow = 1792666012000;
// In milliseconds, like kNow.
constexpr qint64 kHour = 3600 * 1000;
// Both QML windows below spell this id out as their contactId, so a change here has to be made
// there too.
const QString kChat = u"c-ada"_s;

// The bar over the real message area, as the conversation screen stacks them.
constexpr char kScreen[] = R"(
    import QtQuick
    import QtQuick.Layouts
    import Velkani.Screens
    Window {
        width: 400; height: 600
        ConversationController { id: chat; objectName: "controller"; contactId: "c-ada" }
        ChatSearchController { objectName: "search"; hits: chat.hits }
        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            HitsBar { hits: chat.hits; visible: chat.hits.shown; Layout.fillWidth: true }
            MessageArea { controller: chat; Layout.fillWidth: true; Layout.fillHeight: true }
        }
    })";

// The sheet as the chat menu opens it, with the screen's hits.
constexpr char kSheet[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 600
        ConversationController { id: chat; objectName: "controller"; contactId: "c-ada" }
        ChatSearchSheet { anchors.fill: parent; contactId: "c-ada"; hits: chat.hits }
    })";

// The wire id is derived from the local one, so "m2" gets "w-m2" and each message in a test has
// its own.
Message textAt(const QString& id, const QString& text, qint64 t)
{
    Message m(id, false, text, t);
    m.setWireId(u"w-"_s + id);
    return m;
}

// `count` messages an hour apart, the newest an hour before now; the
// texts of `special` replace the plain ones.
QList<Message> hourly(int count, const QHash<int, QString>& special = {})
{
    QList<Message> messages;
    // Oldest first: hourly(5) gives m0 at five hours before kNow and m4 at one hour before it. The
    // index in `special` is therefore also the number in the message's id.
    for (int i = 0; i < count; ++i)
        messages.append(
            textAt(u"m"_s + QString::number(i), special.value(i, u"plain words"_s), kNow - (count - i) * kHour));
    return messages;
}

// openStored() writes the messages to the database and passes the newest of them to open(), which
// puts the chat in the state and loads the window. run() then searches through the controller that
// kScreen names "search", and the tests read the result from the hits object shared by the search,
// the bar and the conversation controller.
class ChatSearchTest : public test::ScreenStoreTest {
protected:
    // The messages stored and, the newest `loaded` of them, in the state;
    // then `qml` shown over them.
    void openStored(const QList<Message>& messages, qsizetype loaded, const char* qml = kScreen)
    {
        ASSERT_NO_FATAL_FAILURE(openStore());
        // Every message is stored, including those left out of the state, so a search can find
        // what is not loaded yet.
        for (const Message& m : messages)
            ASSERT_TRUE(await(state().messageStore().insertMessage(kChat, m)));
        // With 250 messages and 50 loaded, mid(200) keeps m200 to m249, and the conversation is
        // marked incomplete because 50 is not 250.
        open(messages.mid(messages.size() - loaded), loaded == messages.size(), qml);
    }
    void openStored(const QList<Message>& messages) { openStored(messages, messages.size()); }
    void open(QList<Message> messages, bool complete = true, const char* qml = kScreen)
    {
        // The chat is in the state before the window loads, as the QML looks it up by a fixed
        // contactId.
        addChat(
            Conversation(Contact(kChat, u"Ada"_s, u"ada"_s, false, u"acct-ada"_s), std::move(messages), 0, complete));
        load(qml);
        settle();
    }
    ConversationController& controller() { return *find<ConversationController>("controller"); }
    ChatHits& hits() { return *controller().hits(); }
    // Needs the kScreen window, whose QML gives the controller this name; the kSheet test works
    // through taps instead.
    ChatSearchController& search() { return *find<ChatSearchController>("search"); }
    MessageListScroller& scroller() { return *find<MessageListScroller>("message-list-scroller"); }
    const Conversation& chat() { return *state().loadedConversation(kChat); }
    bool chipEnabled(const char* name) { return find(name)->property("enabled").toBool(); }
    bool barShown()
    {
        // Settles first so that the bar's visibility reflects the latest change to the hits.
        settle();
        QQuickItem* bar = visibleNamed(u"search-hits-bar"_s);
        return bar != nullptr;
    }
    // Runs the sheet's search and lets the walk to the hit settle.
    void run(const QString& text)
    {
        await(search().search(text));
        // Time stands still on the manual clock, so the settle delay passes only when the test
        // advances it.
        m_clock.advance(ChatHits::kSettleMs * 1ms);
        settle();
    }

    test::ManualClock m_clock;
};

TEST_F(ChatSearchTest, one_hit_disables_both_steps_keeps_clear_and_blinks)
{
    // Index 2 carries the text, so the single hit is m2.
    openStored(hourly(5, { { 2, u"the needle"_s } }));
    // The spaces around the word are not part of the match: "the needle" has no such run of spaces
    // and is still found.
    run(u"  needle "_s);

    ASSERT_TRUE(barShown());
    EXPECT_EQ(hits().count(), 1);
    EXPECT_FALSE(chipEnabled("search-hits-prev"));
    EXPECT_FALSE(chipEnabled("search-hits-next"));
    EXPECT_TRUE(chipEnabled("search-hits-clear"));
    EXPECT_TRUE(hits().isHit(u"m2"_s));
    // Past the jump's own flash, the blink alone sets and clears the highlight.
    m_clock.advance(2 * 1000ms);
    // Each step compares with the previous phase instead of a fixed one, so it does not matter
    // whether the blink is on or off when the loop starts. Four ticks cover both phases twice: m2
    // is highlighted while it is on, nothing while it is off.
    for (int tick = 0; tick < 4; ++tick) {
        const bool was = hits().blink();
        m_clock.advance(ChatHits::kBlinkMs * 1ms);
        EXPECT_NE(hits().blink(), was) << tick;
        EXPECT_EQ(controller().highlightId(), hits().blink() ? u"m2"_s : QString()) << tick;
    }

    tapShown("search-hits-clear");
    EXPECT_FALSE(barShown());
    EXPECT_TRUE(controller().highlightId().isEmpty());
    // Three more blink periods would light m2 again if clearing the hits had left the blink
    // running.
    m_clock.advance(ChatHits::kBlinkMs * 3ms);
    EXPECT_TRUE(controller().highlightId().isEmpty());
}

TEST_F(ChatSearchTest, hits_start_at_the_newest_and_previous_walks_to_the_oldest)
{
    // The three hits differ in case, so this also checks that matching ignores it. Their order by
    // age is m1, m3, m4.
    openStored(hourly(6, { { 1, u"needle one"_s }, { 3, u"Needle two"_s }, { 4, u"a NEEDLE"_s } }));
    run(u"needle"_s);

    ASSERT_EQ(hits().count(), 3);
    EXPECT_EQ(hits().hits().at(hits().current()).id(), u"m4"_s);
    EXPECT_TRUE(chipEnabled("search-hits-prev"));
    // At the newest hit there is nothing further on; the two steps back go from m4 over m3 to m1,
    // where the chips swap.
    EXPECT_FALSE(chipEnabled("search-hits-next"));
    tapShown("search-hits-prev");
    EXPECT_EQ(hits().hits().at(hits().current()).id(), u"m3"_s);
    tapShown("search-hits-prev");
    EXPECT_EQ(hits().hits().at(hits().current()).id(), u"m1"_s);
    EXPECT_FALSE(chipEnabled("search-hits-prev"));
    EXPECT_TRUE(chipEnabled("search-hits-next"));
    test::saveScreenShots(m_window.get(), u"hits"_s);
}

TEST_F(ChatSearchTest, a_label_search_from_a_bubble_starts_at_that_bubble)
{
    QList<Message> messages = hourly(5);
    // m4 is the newest labelled message, so starting at m2 can only come from the bubble that was
    // tapped.
    for (int i : { 0, 2, 4 })
        messages[i].labels().append(u"work"_s);
    openStored(messages);

    // The chip under m2's bubble, not under the newest one.
    settle();
    QQuickItem* body = visibleNamed(u"bubble-body-m2"_s);
    ASSERT_NE(body, nullptr);
    // The same chip name occurs under three bubbles, so the lookup is limited to m2's body.
    QQuickItem* chip = shownNamed(body, u"label-chip-work"_s);
    ASSERT_NE(chip, nullptr);
    // Clicks the centre of the chip, mapped from its own coordinates to the window's.
    QTest::mouseClick(
        m_window.get(), Qt::LeftButton, {}, chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2)).toPoint());
    // The click returns before the search has finished, hence the wait.
    VELKANI_WAIT_EQ(hits().count(), 3);
    EXPECT_EQ(hits().hits().at(hits().current()).id(), u"m2"_s);
}

TEST_F(ChatSearchTest, a_hit_beyond_the_loaded_pages_loads_them_before_the_jump)
{
    const QList<Message> all = hourly(250, { { 3, u"the old needle"_s } });
    // Loads m200 to m249, which leaves m3 well outside the state and present in the database
    // alone.
    openStored(all, 50);

    run(u"old needle"_s);
    ASSERT_EQ(hits().count(), 1);
    // The jump needs the bubble in the list, so the older pages come in until all 250 messages are
    // loaded.
    VELKANI_WAIT_EQ(chat().messages().size(), 250);
    // run() may have advanced the clock before the pages arrived, so the settle delay is passed
    // once more after loading.
    m_clock.advance(ChatHits::kSettleMs * 1ms);
    VELKANI_WAIT_EQ(controller().highlightId(), u"m3"_s);
}

TEST_F(ChatSearchTest, opening_at_a_deleted_message_says_so_and_shows_no_bar)
{
    QList<Message> messages = hourly(4);
    messages[1].setDeleted(true);
    // Nothing is stored here: the chat is complete in the state, with m1 present but marked
    // deleted.
    open(messages);

    // Goes straight to the scroller without a search, as opening a chat at a given message does.
    await(scroller().jumpToMessageId(u"m1"_s));
    VELKANI_WAIT_EQ(noticeText(), u"That message is no longer in this chat."_s);
    EXPECT_FALSE(hits().shown());
    EXPECT_FALSE(barShown());

    // A message that is there opens as a list of one hit: only "Clear".
    await(scroller().jumpToMessageId(u"m2"_s));
    ASSERT_TRUE(barShown());
    EXPECT_FALSE(chipEnabled("search-hits-prev"));
    EXPECT_FALSE(chipEnabled("search-hits-next"));
    EXPECT_TRUE(chipEnabled("search-hits-clear"));
}

TEST_F(ChatSearchTest, the_sheet_notes_what_is_missing_and_a_mode_switch_clears_the_note)
{
    QList<Message> messages = hourly(3);
    messages[0].labels().append(u"work"_s);
    openStored(messages);

    struct Case {
        bool labels;
        QString label;
        QString text;
        QString note;
    };
    // The third row's text occurs in every message, yet the note asks for a label: in labels mode
    // the text does not stand in for one. The last row's label is on no message.
    const Case cases[] = {
        { false, {}, u"   "_s, u"Type what to look for first."_s },
        { false, {}, u"absent"_s, u"No matches in this chat."_s },
        { true, {}, u"plain"_s, u"Choose a label first."_s },
        { true, u"gone"_s, {}, u"No messages with this label here."_s },
    };
    for (const Case& c : cases) {
        search().setLabelsMode(c.labels);
        search().setLabel(c.label);
        // Awaited to the end, so the note is final and busy() must be false again.
        await(search().search(c.text));
        EXPECT_EQ(search().note(), c.note) << c.text.toStdString();
        EXPECT_FALSE(search().busy());
        EXPECT_FALSE(hits().shown());
    }
    // The last row left a note behind, and switching the mode is what removes it.
    search().setLabelsMode(false);
    EXPECT_TRUE(search().note().isEmpty());
    // The list comes from the messages' own labels: m0's "work" is there, while "gone", set in the
    // last row, is not.
    VELKANI_WAIT_EQ(search().labels(), QStringList { u"work"_s });
}

TEST_F(ChatSearchTest, the_sheet_says_what_is_missing_and_switching_modes_clears_it)
{
    QList<Message> messages = hourly(3);
    messages[0].labels().append(u"work"_s);
    // All three messages are loaded; this overload is used to show kSheet in place of the default
    // screen.
    openStored(messages, messages.size(), kSheet);

    // The text field is untouched, and empty text gets the same note as the blanks in the table
    // above.
    tapShown("search-go");
    settle();
    ASSERT_NE(visibleNamed(u"search-note"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"search-note"_s)->property("text").toString(), u"Type what to look for first."_s);
    tapShown("search-mode-labels");
    settle();
    EXPECT_EQ(visibleNamed(u"search-note"_s), nullptr);
    EXPECT_NE(visibleNamed(u"search-label-select"_s), nullptr);
    // No label has been picked since the switch, so this search stops at the label note.
    tapShown("search-go");
    settle();
    EXPECT_EQ(visibleNamed(u"search-note"_s)->property("text").toString(), u"Choose a label first."_s);
}

} // namespace
