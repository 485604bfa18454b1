// The message list's window over a long chat: the window's moves over a
// plain list of messages, then the list over a 1,000-message chat in the
// real encrypted database: scrolled to its oldest it holds three pages of
// rows, scrolled back it pages towards the newest and the state lets the
// far pages go (they load again from the database), the row at the top of
// the view stays where it stood through every move, jumps reach loaded
// messages outside the window and unloaded ones, a message coming in while
// far back waits for the way down, a closed chat keeps one page, and opening
// marks the messages seen where they stand.
#include "app/models/conversation.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/screens/conversation/list/chat_hits.h"
#include "app/screens/conversation/list/message_list_scroller.h"
#include "app/screens/conversation/list/row_window.h"
#include "app/state/chats/chats_family.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/qt_printers.h"

using namespace velkani;
using velkani::test::await;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kNow = 1792666012000;
constexpr qint64 kMinute = 60 * 1000;
constexpr int kHistory = 1000;
constexpr int kPage = RowWindow::kPage;
constexpr int kMax = RowWindow::kMaxMessages;
const QString kChat = u"c-ada"_s;
// A hand's scroll in the area per drawn frame: more than the view's height,
// so no row stays built from one step to the next.
constexpr double kAreaStepPx = 800;
using Ends = std::pair<qsizetype, qsizetype>;

// The list and its scroller over rows of one fixed height, so places are exact.
constexpr char kFixedRows[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 400; height: 600
        Item {
            anchors.fill: parent
            ConversationController { id: chat; objectName: "controller"; contactId: "c-ada" }
            ListView {
                id: list
                objectName: "list"
                anchors.fill: parent
                verticalLayoutDirection: ListView.BottomToTop
                cacheBuffer: 600
                model: chat.rows
                delegate: Rectangle {
                    required property string messageId
                    objectName: "row-" + messageId
                    width: ListView.view.width
                    height: 50
                }
            }
            MessageListScroller { objectName: "scroller"; controller: chat; view: list }
        }
    })";

// The real message area, rows of every height as the chat draws them.
constexpr char kArea[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 480; height: 608
        Item {
            anchors.fill: parent
            ConversationController { id: chat; objectName: "controller"; contactId: "c-ada" }
            MessageArea { anchors.fill: parent; controller: chat }
        }
    })";

// `count` messages a minute apart ending a minute before now, ids m<first>...;
// texts of four lengths in turn, one of them two lines or more in the area's
// bubbles: rows of uneven heights, whose places the list can only estimate.
QList<Message> minutely(int count, int first = 0)
{
    QList<Message> messages;
    for (int i = first; i < first + count; ++i) {
        static const QString texts[] = { u"see you at the station at eight"_s, u"ok"_s,
            u"the train was late again, so I walked the last part along the river and it was lovely"_s,
            u"did you bring the keys?"_s };
        const QString text = texts[(i % 4 + 4) % 4];
        Message m(u"m"_s + QString::number(i), i % 2 == 0, text, kNow - (kHistory - i) * kMinute);
        m.setWireId(u"w-m"_s + QString::number(i));
        messages.append(m);
    }
    return messages;
}

QStringList idsOf(const QList<Message>& messages, RowWindow::Span span)
{
    QStringList ids;
    for (qsizetype i = span.first; i <= span.last; ++i)
        ids.append(messages.at(i).id());
    return ids;
}

TEST(RowWindow, moves_a_page_at_a_time_within_three_pages_and_follows_the_newest_when_live)
{
    QList<Message> messages = minutely(400, 600);
    RowWindow window;
    const auto at = [&] {
        const RowWindow::Span s = window.span(messages);
        return Ends(s.first, s.last);
    };
    // Live, it holds the newest three pages.
    EXPECT_EQ(at(), Ends(160, 399));
    EXPECT_TRUE(window.live());

    struct Step {
        const char* name;
        bool (RowWindow::*move)(const QList<Message>&);
        bool moved;
        qsizetype first;
        qsizetype last;
        bool live;
    };
    const Step steps[] = {
        { "a page older lets the newest page go", &RowWindow::older, true, 80, 319, false },
        { "two pages older", &RowWindow::older, true, 0, 239, false },
        { "nothing older is loaded", &RowWindow::older, false, 0, 239, false },
        { "a page newer lets the oldest page go", &RowWindow::newer, true, 80, 319, false },
        { "back at the newest it is live", &RowWindow::newer, true, 160, 399, true },
        { "nothing newer", &RowWindow::newer, false, 160, 399, true },
    };
    for (const Step& step : steps) {
        EXPECT_EQ((window.*step.move)(messages), step.moved) << step.name;
        EXPECT_EQ(at(), Ends(step.first, step.last)) << step.name;
        EXPECT_EQ(window.live(), step.live) << step.name;
    }

    // Far back, a page put in front and a message coming in move nothing.
    window.older(messages);
    const QStringList shown = idsOf(messages, window.span(messages));
    messages = minutely(80, 520) + messages + minutely(1, 1000);
    EXPECT_EQ(idsOf(messages, window.span(messages)), shown);
    EXPECT_EQ(window.olderOutside(messages), 160);

    // Around a message: it stands in the middle, clamped to the ends.
    window.around(messages, 10);
    EXPECT_EQ(at(), Ends(0, 239));
    window.around(messages, 300);
    EXPECT_EQ(at(), Ends(180, 419));
    window.around(messages, messages.size() - 1);
    EXPECT_TRUE(window.live());

    // An end whose message left stays at its place.
    window.around(messages, 300);
    messages.remove(180);
    EXPECT_EQ(at(), Ends(180, 418));

    EXPECT_TRUE(window.newest(messages));
    EXPECT_EQ(at(), Ends(messages.size() - kMax, messages.size() - 1));
    EXPECT_FALSE(window.newest(messages));
}

class MessageWindowTest : public test::ScreenStoreTest {
protected:
    // The chat's whole history in the database, its newest page loaded.
    void openLongChat(const char* qml = kFixedRows, int history = kHistory)
    {
        ASSERT_NO_FATAL_FAILURE(openStore());
        m_all = minutely(history, kHistory - history);
        for (const Message& m : std::as_const(m_all))
            ASSERT_TRUE(await(state().messageStore().insertMessage(kChat, m)));
        addChat(Conversation(
            Contact(kChat, u"Ada"_s, u"ada"_s, false, u"acct-ada"_s), m_all.mid(history - kPage), 0, false));
        load(qml);
        settle();
    }
    void openLongChatInTheArea()
    {
        m_listName = "message-list";
        m_scrollerName = "message-list-scroller";
        openLongChat(kArea, kHistory);
    }

    MessageListScroller& scroller() { return *find<MessageListScroller>(m_scrollerName); }
    ConversationController& controller() { return *find<ConversationController>("controller"); }
    const DisplayRowModel& rows() { return *controller().rows(); }
    QQuickItem& list() { return *find(m_listName); }
    const Conversation& chat() { return *state().loadedConversation(kChat); }

    double newestContentY()
    {
        return list().property("originY").toDouble() + list().property("contentHeight").toDouble() - list().height();
    }
    void scrollTo(double distance) { list().setProperty("contentY", newestContentY() - distance); }

    // The rows' ends, the list's place and whether the window is live, for failures.
    std::string window()
    {
        return (oldestRow() + u".."_s + newestRow() + u" at "_s + QString::number(scroller().offset()) + u" of "_s
            + QString::number(scroller().maxExtent()) + (rows().window().live() ? u" live"_s : u""_s))
            .toStdString();
    }
    // The message id of the oldest and the newest row.
    QString oldestRow() { return rows().rows().first().message.id(); }
    QString newestRow() { return rows().rows().last().message.id(); }

    // The built row of the message, and its top edge's distance from the
    // view's top edge.
    QQuickItem* rowItem(const QString& id)
    {
        for (QQuickItem* item : list().property("contentItem").value<QQuickItem*>()->childItems())
            if (item->objectName() == u"row-"_s + id && item->isVisible())
                return item;
        return nullptr;
    }
    std::optional<double> standing(const QString& id)
    {
        QQuickItem* row = rowItem(id);
        if (!row)
            return std::nullopt;
        return row->y() - list().property("contentY").toDouble();
    }
    // The message of the built row across the content's `y`, and of the row
    // at the view's top edge.
    QString rowAt(double y)
    {
        for (QQuickItem* item : list().property("contentItem").value<QQuickItem*>()->childItems()) {
            if (item->isVisible() && item->y() <= y && item->y() + item->height() > y)
                return item->objectName().mid(4);
        }
        return {};
    }
    QString topRow() { return rowAt(list().property("contentY").toDouble()); }

    // A drawn frame and the rows scrolled out deleted, as the app's loop
    // does after each frame.
    void frame()
    {
        ASSERT_TRUE(test::drawWindowFrame(*m_window));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // In the area, a hand's scroll a frame up to the oldest message.
    void scrollAreaToItsOldest()
    {
        ASSERT_NO_FATAL_FAILURE(stepUntil(
            [&] {
                return chat().historyComplete() && oldestRow() == m_all.first().id()
                    && scroller().offset() >= scroller().maxExtent() - 0.5;
            },
            [&] {
                scrollTo(std::min(scroller().maxExtent(), scroller().offset() + kAreaStepPx));
                frame();
            }));
        ASSERT_FALSE(rows().window().live());
    }

    // Moves towards the oldest or the newest end of the rows until `done`;
    // no more rows than the window's at any time.
    template <typename Done> void scrollUpUntil(Done done)
    {
        stepUntil(done, [&] { scrollAndCheck(scroller().maxExtent()); });
    }
    template <typename Done> void scrollDownUntil(Done done)
    {
        stepUntil(done, [&] { scrollAndCheck(0); });
    }
    void scrollAndCheck(double distance)
    {
        scrollTo(distance);
        settle();
        ASSERT_LE(rows().rowCount(), kMax);
    }
    // Pages load on the database thread while frames are drawn, so how many
    // steps a move takes follows the machine's load: the bound is time.
    template <typename Done, typename Step> void stepUntil(Done done, Step step)
    {
        const QDeadlineTimer deadline(test::kRealWorkBound);
        while (!done() && !deadline.hasExpired()) {
            ASSERT_NO_FATAL_FAILURE(step());
        }
        ASSERT_TRUE(done()) << window();
    }

    QList<Message> m_all;
    test::ManualClock m_clock;
    const char* m_listName = "list";
    const char* m_scrollerName = "scroller";
};

TEST_F(MessageWindowTest, scrolled_to_its_oldest_the_list_holds_three_pages_and_back_at_the_newest_the_state_lets_go)
{
    ASSERT_NO_FATAL_FAILURE(openLongChat());
    ASSERT_NO_FATAL_FAILURE(scrollUpUntil([&] { return chat().historyComplete() && oldestRow() == u"m0"_s; }));
    // The oldest three pages are rows; the newest went out of the window,
    // the state still holds every loaded page.
    EXPECT_EQ(rows().rowCount(), kMax);
    EXPECT_EQ(newestRow(), m_all.at(kMax - 1).id());
    EXPECT_FALSE(rows().window().live());
    EXPECT_EQ(chat().messages().size(), kHistory);

    // On the way back the rows page towards the newest, three pages at most.
    ASSERT_NO_FATAL_FAILURE(
        scrollDownUntil([&] { return rows().window().live() && std::abs(scroller().offset()) < 1; }));
    scrollTo(0);
    settle();
    EXPECT_EQ(newestRow(), m_all.last().id());
    EXPECT_EQ(oldestRow(), m_all.at(kHistory - kMax).id());
    // At the newest end the state keeps what the window shows: the older
    // pages are history to load again.
    EXPECT_EQ(chat().messages().size(), kMax);
    EXPECT_EQ(chat().messages().first().id(), m_all.at(kHistory - kMax).id());
    EXPECT_FALSE(chat().historyComplete());

    // Scrolling up again, the dropped pages come back from the database.
    ASSERT_NO_FATAL_FAILURE(scrollUpUntil([&] { return oldestRow() == m_all.at(kHistory - kMax - 2 * kPage).id(); }));
    EXPECT_EQ(chat().messages().first().id(), m_all.at(kHistory - kMax - 2 * kPage).id());
    EXPECT_EQ(rows().rowCount(), kMax);
}

// As a hand scrolls the real area: a screen at a time up to the oldest
// message, then a screen at a time down until the list rests. It rests at
// the newest message, live, with the far pages let go; a move that left the
// list at its end of rows short of the newest would end the chat there.
TEST_F(MessageWindowTest, in_the_area_a_scroll_back_from_the_oldest_rests_at_the_newest_message)
{
    ASSERT_NO_FATAL_FAILURE(openLongChatInTheArea());
    ASSERT_NO_FATAL_FAILURE(scrollAreaToItsOldest());

    for (int resting = 0, i = 0; resting < 3 && i < 2000; ++i) {
        const double before = list().property("contentHeight").toDouble();
        scrollTo(std::max(0.0, scroller().offset() - kAreaStepPx));
        ASSERT_NO_FATAL_FAILURE(frame());
        resting = scroller().offset() < 0.5 && list().property("contentHeight").toDouble() == before ? resting + 1 : 0;
    }
    EXPECT_TRUE(rows().window().live()) << window();
    EXPECT_EQ(newestRow(), m_all.last().id()) << window();
    EXPECT_TRUE(standing(m_all.last().id()).has_value()) << window();
    EXPECT_EQ(chat().messages().size(), kMax);
}

TEST_F(MessageWindowTest, every_move_of_the_window_keeps_the_top_row_where_it_stood)
{
    ASSERT_NO_FATAL_FAILURE(openLongChat());
    // Up: the pages come from the database and then from the loaded ones;
    // down: the rows page towards the newest.
    int moves = 0;
    for (const bool up : { true, true, true, true, true, false, false, false }) {
        const QString before = oldestRow() + newestRow();
        for (int i = 0; i < 50 && oldestRow() + newestRow() == before; ++i) {
            const double extent = scroller().maxExtent();
            // Close to the end that moves the window, with a row cut at the
            // top; a screen at a time, as a hand scrolls.
            const double near = up ? extent - 620 + 17 : 620 - 17;
            while (std::abs(scroller().offset() - near) > 0.5) {
                const double step = std::clamp(near - scroller().offset(), -600.0, 600.0);
                scrollTo(scroller().offset() + step);
                settle();
            }
            const QString top = topRow();
            ASSERT_FALSE(top.isEmpty());
            const std::optional<double> y = standing(top);
            scrollTo(up ? extent - 590 : 590);
            settle();
            if (oldestRow() + newestRow() == before)
                continue;
            ++moves;
            // The scroll itself moved the rows 13 px, down on the way up
            // and up on the way down; the window's move nothing more.
            ASSERT_TRUE(standing(top).has_value()) << top.toStdString() << " in " << window();
            EXPECT_NEAR(*standing(top), *y + (up ? 13 : -13), 0.5) << (up ? "up" : "down") << " at " << window();
        }
    }
    EXPECT_GE(moves, 7);
}

// Back from the oldest in the area, a hand's scroll a frame: the steps that
// land the list at its end of rows move the window with its newest row in
// view. Through every move the row at the top of the view stays built and
// where it stood: the page comes in below, no row passes under the view.
// The rows' uneven heights are what the list can only estimate.
TEST_F(MessageWindowTest, in_the_area_a_newer_page_keeps_the_row_at_the_top_of_the_view_where_it_stood)
{
    ASSERT_NO_FATAL_FAILURE(openLongChatInTheArea());
    ASSERT_NO_FATAL_FAILURE(scrollAreaToItsOldest());
    // As the rows begin to change: the row at the top of the view where the
    // step left it, its item and its place.
    struct Top {
        QString id;
        QPointer<QQuickItem> item;
        double standing = 0;
    };
    double stepY = 0;
    std::optional<Top> atMove;
    QObject watcher;
    const auto noteTop = [&] {
        if (const QString id = rowAt(stepY); !atMove && !id.isEmpty())
            atMove = Top { id, rowItem(id), rowItem(id)->y() - stepY };
    };
    QObject::connect(&rows(), &QAbstractItemModel::rowsAboutToBeRemoved, &watcher, noteTop);
    QObject::connect(&rows(), &QAbstractItemModel::rowsAboutToBeInserted, &watcher, noteTop);

    int moves = 0;
    int atTheEnd = 0;
    for (int i = 0; i < 2000 && !rows().window().live(); ++i) {
        const double distance = std::max(0.0, scroller().offset() - kAreaStepPx);
        const QString newest = newestRow();
        atMove.reset();
        stepY = newestContentY() - distance;
        list().setProperty("contentY", stepY);
        ASSERT_NO_FATAL_FAILURE(frame());
        if (newestRow() == newest)
            continue;
        ++moves;
        atTheEnd += distance == 0 ? 1 : 0;
        ASSERT_TRUE(atMove.has_value()) << window();
        const std::string at = atMove->id.toStdString() + " at move " + std::to_string(moves) + ", " + window();
        EXPECT_TRUE(atMove->item && rowItem(atMove->id) == atMove->item) << "built again: " << at;
        ASSERT_TRUE(standing(atMove->id).has_value()) << "gone: " << at;
        if (distance > 0) {
            EXPECT_NEAR(*standing(atMove->id), atMove->standing, 1) << at;
            continue;
        }
        // At the end the list first settles its estimated end on the built
        // newest row; that row still ends on the view's bottom edge.
        const QQuickItem* last = rowItem(newest);
        ASSERT_NE(last, nullptr) << at;
        EXPECT_NEAR(last->y() + last->height() - list().property("contentY").toDouble(), list().height(), 1) << at;
    }
    EXPECT_TRUE(rows().window().live()) << window();
    EXPECT_EQ(moves, (kHistory - kMax + kPage - 1) / kPage);
    EXPECT_GE(atTheEnd, 2);
}

TEST_F(MessageWindowTest, jumps_reach_loaded_messages_outside_the_window_and_unloaded_ones)
{
    ASSERT_NO_FATAL_FAILURE(openLongChat());
    ASSERT_NO_FATAL_FAILURE(scrollUpUntil([&] { return chat().messages().size() >= 5 * kPage; }));
    ASSERT_NO_FATAL_FAILURE(scrollDownUntil([&] { return rows().window().live(); }));
    // Loaded but outside the window: a quote's jump brings the window to it.
    const QString loadedOutside = chat().messages().at(10).id();
    ASSERT_EQ(rows().indexOfMessage(loadedOutside), -1);
    controller().jumpToMessage(u"w-"_s + loadedOutside);
    VELKANI_WAIT_EQ(controller().highlightId(), loadedOutside);
    EXPECT_NE(rows().indexOfMessage(loadedOutside), -1);
    EXPECT_TRUE(standing(loadedOutside).has_value());

    // Not loaded at all: opening at it loads the pages before it and shows it as the hit.
    controller().jumpToMessageId(u"m3"_s);
    VELKANI_WAIT_TRUE(controller().hits()->shown());
    // The hit's jump waits for the rebuilt list to settle.
    m_clock.advance(std::chrono::seconds(1));
    VELKANI_WAIT_TRUE(standing(u"m3"_s).has_value());
    EXPECT_LE(rows().rowCount(), kMax);
    EXPECT_EQ(controller().hits()->count(), 1);
}

TEST_F(MessageWindowTest, a_message_coming_in_far_back_waits_for_the_way_down)
{
    ASSERT_NO_FATAL_FAILURE(openLongChat());
    ASSERT_NO_FATAL_FAILURE(scrollUpUntil([&] { return !rows().window().live(); }));
    const QString newestShown = newestRow();
    const int count = rows().rowCount();

    Message incoming(u"m-new"_s, false, u"are you there?"_s, kNow);
    state().loadedConversation(kChat)->messages().append(incoming);
    state().update([](AppStateValues&) {});
    settle();
    EXPECT_EQ(newestRow(), newestShown);
    EXPECT_EQ(rows().rowCount(), count);

    scroller().scrollToBottom();
    VELKANI_WAIT_TRUE(std::abs(scroller().offset()) < 0.5);
    EXPECT_TRUE(rows().window().live());
    EXPECT_EQ(newestRow(), u"m-new"_s);
    EXPECT_TRUE(standing(u"m-new"_s).has_value());
    EXPECT_LE(rows().rowCount(), kMax);
}

TEST_F(MessageWindowTest, a_closed_chat_keeps_its_newest_page_loaded)
{
    ASSERT_NO_FATAL_FAILURE(openLongChat());
    ASSERT_NO_FATAL_FAILURE(scrollUpUntil([&] { return chat().messages().size() >= 4 * kPage; }));
    m_window.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(chat().messages().size(), kPage);
    EXPECT_EQ(chat().messages().last().id(), m_all.last().id());
    EXPECT_FALSE(chat().historyComplete());
    EXPECT_EQ(await(state().chats().loadOlderMessages(kChat)), kPage);
    EXPECT_EQ(chat().messages().first().id(), m_all.at(kHistory - 2 * kPage).id());
}

TEST_F(MessageWindowTest, opening_marks_the_messages_seen_in_place_without_copying_the_chat)
{
    ASSERT_NO_FATAL_FAILURE(openStore());
    m_all = minutely(kHistory);
    for (const Message& m : std::as_const(m_all))
        ASSERT_TRUE(await(state().messageStore().insertMessage(kChat, m)));
    addChat(
        Conversation(Contact(kChat, u"Ada"_s, u"ada"_s, false, u"acct-ada"_s), m_all.mid(kHistory - kPage), 3, false));
    const Message* loaded = chat().messages().constData();
    load(kFixedRows);
    settle();
    EXPECT_EQ(chat().unread(), 0);
    for (const Message& m : chat().messages())
        EXPECT_TRUE(m.mine() || m.seenAt()) << m.id().toStdString();
    // The marks wrote to the loaded messages where they stand: a copy of
    // the whole chat per mark is what a long chat cannot afford.
    EXPECT_EQ(chat().messages().constData(), loaded);
}

} // namespace
