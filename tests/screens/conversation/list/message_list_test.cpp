// The message list's movement over a headless state: the date pill's
// calendar days, the scrolled-away flag and label at the 300 px edge, the
// older page at the far end (from the real encrypted database), jumps to a
// row (album members, rows not loaded, overlapping highlights, Flash
// quotes) and the way back down; in the real area, rows scrolled above it
// and a send in a short chat, and the rows it builds.
#include "app/kit/sheets/notice_slot.h"
#include "app/models/conversation.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/screens/conversation/list/chat_hits.h"
#include "app/screens/conversation/list/date_pill_label.h"
#include "app/screens/conversation/list/message_list_scroller.h"
#include "app/screens/home/home_routes.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/qt_printers.h"

#include <QSignalSpy>

#include <chrono>
#include <cmath>

using namespace velkani;
using velkani::test::await;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// ManualClock's start, 2026-10-22T10:46:52Z.
constexpr qint64 kNow = 1792666012000;
constexpr qint64 kHour = 3600 * 1000;
constexpr double kRowHeight = 50;
constexpr double kListHeight = 600;

const QString kChat = u"c-ada"_s;

// The scroller over a list of rows of one fixed height, so offsets are exact.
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

// The real message area.
constexpr char kArea[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 400; height: 600
        Item {
            anchors.fill: parent
            ConversationController { id: chat; contactId: "c-ada" }
            MessageArea { anchors.fill: parent; controller: chat }
        }
    })";

// The real message area below a banner of one plain colour, as the
// conversation screen stacks them.
constexpr char kUnderBanner[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 400; height: 600
        color: "#123456"
        ConversationController { id: chat; objectName: "controller"; contactId: "c-ada" }
        Rectangle { objectName: "banner"; width: parent.width; height: 40; color: "#123456" }
        MessageArea { y: 40; width: parent.width; height: parent.height - 40; controller: chat }
    })";

Message textAt(const QString& id, qint64 t)
{
    Message m(id, false, u"message "_s + id, t);
    m.setWireId(u"w-"_s + id);
    return m;
}

// `count` messages an hour apart, the newest an hour before now.
QList<Message> hourly(int count, int firstId = 0)
{
    QList<Message> messages;
    for (int i = 0; i < count; ++i)
        messages.append(textAt(u"m"_s + QString::number(firstId + i), kNow - (count - i) * kHour));
    return messages;
}

Conversation adaChat(QList<Message> messages, bool complete = true)
{
    return Conversation(Contact(kChat, u"Ada"_s, u"ada"_s, false, u"acct-ada"_s), std::move(messages), 0, complete);
}

class MessageListTest : public test::ScreenStoreTest {
protected:
    void open(QList<Message> messages, bool complete = true, const char* qml = kFixedRows)
    {
        addChat(adaChat(std::move(messages), complete));
        load(qml);
        settle();
    }

    MessageListScroller& scroller() { return *find<MessageListScroller>("scroller"); }
    ConversationController& controller() { return *find<ConversationController>("controller"); }
    QQuickItem& list() { return *find("list"); }
    const Conversation& chat() { return *state().loadedConversation(kChat); }

    // Puts the list `distance` px away from its newest end.
    void scrollTo(double distance)
    {
        const double newest
            = list().property("originY").toDouble() + list().property("contentHeight").toDouble() - list().height();
        list().setProperty("contentY", newest - distance);
    }

    QString notice() const
    {
        QQuickItem* current = NoticeSlot::instance()->current();
        return current ? current->property("english").toString() : QString();
    }

    // The list item of the message's row in `view` (the last one built).
    static QQuickItem* rowItem(QQuickItem& view, const QString& id)
    {
        QQuickItem* row = nullptr;
        for (QQuickItem* item : view.property("contentItem").value<QQuickItem*>()->childItems())
            row = item->objectName() == u"row-"_s + id ? item : row;
        return row;
    }

    // How far the row's bottom edge stands above the list's bottom edge.
    double rowLift(const QString& id)
    {
        QQuickItem* row = rowItem(list(), id);
        if (!row)
            return -1;
        return list().height() - (row->y() + row->height() - list().property("contentY").toDouble());
    }

    void jump(const QString& target) { controller().jumpToMessage(target); }

    // The real area's list.
    QQuickItem& areaList() { return *find("message-list"); }
    // A chat opening with the group's notice, then three messages.
    void openNoticeChat(const char* qml)
    {
        Message notice(u"n0"_s, false, u"You were added to \u201cTrio\u201d"_s, kNow - 4 * kHour);
        notice.setSystem(true);
        QList<Message> messages = hourly(3);
        messages.prepend(notice);
        open(messages, true, qml);
    }

    test::ManualClock m_clock;
};

TEST(DatePillLabel, counts_calendar_days_in_the_zone)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    const auto at = [&](int y, int mo, int d, int h, int mi) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), berlin).toMSecsSinceEpoch();
    };
    struct Case {
        const char* name;
        qint64 time;
        qint64 now;
        const char* label;
    };
    const Case cases[] = {
        { "earlier today", at(2026, 3, 5, 0, 1), at(2026, 3, 5, 23, 59), "Today" },
        { "yesterday evening", at(2026, 3, 4, 22, 0), at(2026, 3, 5, 8, 0), "Yesterday" },
        // The clocks went forward that night: 23 hours make one calendar day.
        { "over the short night", at(2026, 3, 28, 23, 30), at(2026, 3, 29, 23, 0), "Yesterday" },
        // The clocks went back that night: more than 24 hours of one calendar day.
        { "on the long day", at(2026, 10, 25, 0, 30), at(2026, 10, 25, 23, 45), "Today" },
        { "two days back", at(2026, 3, 3, 23, 59), at(2026, 3, 5, 0, 0), "March, 3, 26" },
        { "last year", at(2025, 12, 31, 12, 0), at(2026, 3, 5, 12, 0), "December, 31, 25" },
        { "a leading zero in the year", at(2009, 7, 1, 12, 0), at(2026, 3, 5, 12, 0), "July, 1, 09" },
        { "the future", at(2026, 3, 6, 9, 0), at(2026, 3, 5, 12, 0), "March, 6, 26" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(datePillLabel(c.time, c.now, berlin), QString::fromUtf8(c.label)) << c.name;
}

TEST_F(MessageListTest, the_flag_and_the_date_label_turn_on_only_beyond_300_px)
{
    const QList<Message> messages = hourly(100);
    open(messages);
    ASSERT_NEAR(scroller().maxExtent(), 100 * kRowHeight - kListHeight, 0.01);

    scrollTo(300);
    EXPECT_DOUBLE_EQ(scroller().offset(), 300);
    EXPECT_FALSE(scroller().scrolledAway());
    EXPECT_EQ(scroller().dateLabel(), QString());

    scrollTo(300.5);
    EXPECT_DOUBLE_EQ(scroller().offset(), 300.5);
    EXPECT_TRUE(scroller().scrolledAway());
    // The viewport's top edge is 900.5 px above the newest end: inside the
    // 19th row from the bottom.
    EXPECT_EQ(scroller().dateLabel(), datePillLabel(messages.at(100 - 19).t()));

    scrollTo(300);
    EXPECT_FALSE(scroller().scrolledAway());
    EXPECT_EQ(scroller().dateLabel(), QString());
}

TEST_F(MessageListTest, the_area_shows_the_pill_and_the_way_down_while_scrolled_away)
{
    open(hourly(100), true, kArea);
    auto* view = find("message-list");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->property("verticalLayoutDirection").toInt(), 3); // ListView.BottomToTop
    ASSERT_FALSE(find("scroll-to-bottom")->isVisible());
    view->setProperty("contentY", view->property("contentY").toDouble() - 1000);
    settle();
    ASSERT_TRUE(find("scroll-to-bottom")->isVisible());
    EXPECT_TRUE(find("date-pill")->isVisible());

    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf("scroll-to-bottom"));
    VELKANI_WAIT_TRUE(std::abs(find<MessageListScroller>("message-list-scroller")->offset()) < 0.5);
    EXPECT_FALSE(find("scroll-to-bottom")->isVisible());
    EXPECT_FALSE(find("date-pill")->isVisible());
}

TEST_F(MessageListTest, the_older_page_comes_from_600_px_before_the_end_and_never_once_complete)
{
    ASSERT_NO_FATAL_FAILURE(openStore());
    const QList<Message> all = hourly(200);
    for (const Message& m : all)
        ASSERT_TRUE(await(state().messageStore().insertMessage(kChat, m)));
    open(all.mid(120), false);
    const double farEnd = scroller().maxExtent();

    scrollTo(farEnd - 600 - 0.5);
    settle();
    EXPECT_EQ(chat().messages().size(), 80);

    scrollTo(farEnd - 600);
    VELKANI_WAIT_EQ(chat().messages().size(), 160);
    settle();
    EXPECT_EQ(chat().messages().first().id(), all.at(40).id());
    EXPECT_FALSE(chat().historyComplete());
    EXPECT_EQ(controller().rows()->rowCount(), 160);

    // The last 40 come short of a page: the history is complete.
    scrollTo(scroller().maxExtent());
    VELKANI_WAIT_TRUE(chat().historyComplete());
    EXPECT_EQ(chat().messages().size(), 200);

    scrollTo(0);
    scrollTo(scroller().maxExtent());
    settle();
    EXPECT_EQ(chat().messages().size(), 200);
}

TEST_F(MessageListTest, older_pages_come_in_front_until_one_comes_short)
{
    ASSERT_NO_FATAL_FAILURE(openStore());
    const QList<Message> all = hourly(100);
    for (const Message& m : all)
        ASSERT_TRUE(await(state().messageStore().insertMessage(kChat, m)));
    addChat(adaChat(all.mid(90), false));

    EXPECT_EQ(await(state().chats().loadOlderMessages(kChat)), 80);
    EXPECT_FALSE(chat().historyComplete());
    EXPECT_EQ(chat().messages().size(), 90);
    EXPECT_EQ(chat().messages().first().id(), all.at(10).id());
    EXPECT_EQ(await(state().chats().loadOlderMessages(kChat)), 10);
    EXPECT_TRUE(chat().historyComplete());
    EXPECT_EQ(await(state().chats().loadOlderMessages(kChat)), 0);
    EXPECT_EQ(chat().messages().first().id(), all.first().id());
}

TEST_F(MessageListTest, a_jump_to_an_album_member_lifts_its_row_to_35_percent_and_flashes_it)
{
    QList<Message> messages = hourly(60);
    // An album of three photos, far up the list.
    for (int i = 0; i < 3; ++i) {
        Message& m = messages[10 + i];
        m.setMediaKind(MediaKind::image);
        m.setAlbumId(u"alb"_s);
        m.setAlbumIdx(i);
        m.setAlbumN(3);
    }
    open(messages);
    QSignalSpy highlights(&controller(), &ConversationController::highlightChanged);

    jump(u"w-m12"_s);
    VELKANI_WAIT_EQ(controller().highlightId(), u"m10"_s);
    EXPECT_NEAR(rowLift(u"m10"_s), 0.35 * (kListHeight - kRowHeight), 1);
    EXPECT_TRUE(scroller().scrolledAway());

    m_clock.advance(1399ms);
    EXPECT_EQ(controller().highlightId(), u"m10"_s);
    m_clock.advance(1ms);
    EXPECT_EQ(controller().highlightId(), QString());
    EXPECT_EQ(highlights.count(), 2);
}

TEST_F(MessageListTest, a_second_quick_jump_keeps_its_highlight)
{
    open(hourly(60));
    jump(u"m20"_s);
    VELKANI_WAIT_EQ(controller().highlightId(), u"m20"_s);
    m_clock.advance(700ms);
    jump(u"w-m40"_s);
    VELKANI_WAIT_EQ(controller().highlightId(), u"m40"_s);
    // The first jump's end is due now: it leaves the second one alone.
    m_clock.advance(700ms);
    EXPECT_EQ(controller().highlightId(), u"m40"_s);
    m_clock.advance(700ms);
    EXPECT_EQ(controller().highlightId(), QString());
}

TEST_F(MessageListTest, a_jump_with_the_typing_bubble_counts_it_at_the_bottom)
{
    Conversation conversation = adaChat(hourly(40));
    conversation.setTyping(true);
    addChat(std::move(conversation));
    load(kFixedRows);
    settle();
    jump(u"m39"_s);
    VELKANI_WAIT_EQ(controller().highlightId(), u"m39"_s);
    // The newest row sits on the typing item: the list cannot lift it further.
    EXPECT_NEAR(rowLift(u"m39"_s), kRowHeight, 1);
    jump(u"m15"_s);
    VELKANI_WAIT_EQ(controller().highlightId(), u"m15"_s);
    EXPECT_NEAR(rowLift(u"m15"_s), 0.35 * (kListHeight - kRowHeight), 1);
}

TEST_F(MessageListTest, a_message_not_loaded_says_so_and_loads_nothing)
{
    open(hourly(20), false);
    jump(u"w-older"_s);
    VELKANI_WAIT_EQ(notice(), u"That message is further back than what is loaded here."_s);
    settle();
    EXPECT_EQ(chat().messages().size(), 20);
    EXPECT_EQ(controller().highlightId(), QString());
}

TEST_F(MessageListTest, a_flash_quote_opens_the_flash_while_it_lasts)
{
    ASSERT_NO_FATAL_FAILURE(openStore());
    const auto story = [](const char* id, bool mine, qint64 expires) {
        return Json { { "id", id }, { "author", mine ? "" : "acct-ada" }, { "mine", mine }, { "kind", "text" },
            { "body", "hi" }, { "ts", kNow - kHour }, { "expires", expires } };
    };
    await(state().messageStore().insertStory(story("live", false, kNow + kHour)));
    // The user's own Flash stays stored after it ended.
    await(state().messageStore().insertStory(story("ended", true, kNow - 1)));
    await(state().messageStore().close());
    await(state().initStore());
    ASSERT_EQ(state().storeBacked().stories.size(), 2u);
    open(hourly(5));
    QSignalSpy pages(HomeRoutes::instance(), &HomeRoutes::pageRequested);

    jump(u"story:ended"_s);
    VELKANI_WAIT_EQ(notice(), u"That Flash has ended."_s);
    EXPECT_EQ(pages.count(), 0);

    jump(u"story:live"_s);
    ASSERT_EQ(pages.count(), 1);
    EXPECT_EQ(pages.at(0).at(1).toString(), u"StoryViewer"_s);
    const QVariantMap args = pages.at(0).at(2).toMap();
    EXPECT_EQ(args.value(u"storyId"_s).toString(), u"live"_s);
    EXPECT_EQ(args.value(u"author"_s).toString(), u"acct-ada"_s);

    jump(u"story:unknown"_s);
    EXPECT_EQ(pages.count(), 1);
}

TEST_F(MessageListTest, a_photo_quote_opens_the_own_or_the_partners_photo)
{
    state().update([](AppStateValues& v) { v.accountId = u"acct-me"_s; });
    open(hourly(5));
    struct Case {
        QString marker;
        QString label;
    };
    const Case cases[] = {
        { u"pfp:acct-me"_s, u"You"_s },
        { u"pfp:acct-ada"_s, state().contacts().contactDisplay(chat()) },
        { u"pfp-reply"_s, state().contacts().contactDisplay(chat()) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker.toStdString());
        jump(c.marker);
        VELKANI_WAIT_TRUE(visibleNamed(u"profile-viewer-label"_s) != nullptr);
        EXPECT_EQ(visibleNamed(u"profile-viewer-label"_s)->property("text").toString(), c.label);
        tapShown("profile-viewer-close");
        VELKANI_WAIT_TRUE(visibleNamed(u"profile-viewer"_s) == nullptr);
    }
    // "pfp:" alone names no photo: it is looked for as a message.
    jump(u"pfp:"_s);
    test::drainEvents();
    EXPECT_EQ(visibleNamed(u"profile-viewer"_s), nullptr);
    EXPECT_EQ(controller().highlightId(), QString());
}

TEST_F(MessageListTest, opening_at_a_message_loads_older_pages_until_it_is_there)
{
    ASSERT_NO_FATAL_FAILURE(openStore());
    const QList<Message> all = hourly(250);
    for (const Message& m : all)
        ASSERT_TRUE(await(state().messageStore().insertMessage(kChat, m)));
    open(all.mid(200), false);

    await(scroller().jumpToMessageId(u"m3"_s));
    EXPECT_EQ(chat().messages().size(), 250);
    // Found, it shows as a hit: the walk to it waits for the rebuilt list.
    m_clock.advance(ChatHits::kSettleMs * 1ms);
    VELKANI_WAIT_EQ(controller().highlightId(), u"m3"_s);

    await(scroller().jumpToMessageId(u"gone"_s));
    VELKANI_WAIT_EQ(notice(), u"That message is no longer in this chat."_s);
}

} // namespace

// The software scene graph paints a path icon wholly outside its clip with no
// clip at all: the notice's timer icon, scrolled just above the list, must
// still leave the banner above the area untouched.
TEST_F(MessageListTest, a_row_scrolled_above_the_list_draws_nothing_over_the_banner)
{
    openNoticeChat(kUnderBanner);
    QQuickItem* notice = rowItem(areaList(), u"n0"_s);
    ASSERT_NE(notice, nullptr);
    // The notice's top 32 px (its icon among them) above the list; its
    // lower part still shows.
    areaList().setProperty("contentY", notice->y() + 32);
    settle();
    ASSERT_GT(notice->y() + notice->height() - areaList().property("contentY").toDouble(), 0);

    const QImage frame = m_window->grabWindow();
    const QRgb banner = QColor(u"#123456"_s).rgb();
    int stray = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < frame.width(); ++x)
            stray += frame.pixel(x, y) != banner;
    EXPECT_EQ(stray, 0);
}

// Far back in a long chat the area holds only the rows near the view: the
// newest row, far below, goes like any other (kept, it was built again each
// time a page came in and let the newest page go).
TEST_F(MessageListTest, far_back_the_area_holds_only_the_rows_near_the_view)
{
    open(hourly(400), true, kArea);
    QQuickItem& view = areaList();
    for (int i = 0; i < 40; ++i) {
        view.setProperty("contentY", view.property("originY"));
        settle();
    }
    const double top = view.property("contentY").toDouble();
    const double reach = 2 * view.height();
    int near = 0;
    for (QQuickItem* item : view.property("contentItem").value<QQuickItem*>()->childItems()) {
        if (!item->isVisible() || !item->objectName().startsWith(u"row-"_s))
            continue;
        ++near;
        EXPECT_GT(item->y() + item->height(), top - reach) << item->objectName().toStdString();
        EXPECT_LT(item->y(), top + view.height() + reach) << item->objectName().toStdString();
    }
    EXPECT_GT(near, 0);
}

// Every row built costs memory: the area builds the rows in view and none
// beyond, at the newest end and after a scroll back into the chat.
TEST_F(MessageListTest, the_area_builds_only_the_rows_in_view)
{
    open(hourly(400), true, kArea);
    QQuickItem& view = areaList();
    for (const double back : { 0.0, 3000.0 }) {
        SCOPED_TRACE(back);
        const double newest
            = view.property("originY").toDouble() + view.property("contentHeight").toDouble() - view.height();
        view.setProperty("contentY", newest - back);
        settle();
        // Rows ahead of the view would be made while the window idles.
        QTest::qWait(300);
        const double top = view.property("contentY").toDouble();
        int built = 0;
        for (QQuickItem* item : view.property("contentItem").value<QQuickItem*>()->childItems()) {
            if (!item->isVisible() || !item->objectName().startsWith(u"row-"_s))
                continue;
            ++built;
            EXPECT_GT(item->y() + item->height(), top) << item->objectName().toStdString();
            EXPECT_LT(item->y(), top + view.height()) << item->objectName().toStdString();
        }
        EXPECT_GT(built, 0);
    }
}

// A short chat's list is as tall as its rows. A send asks for the newest end
// at once, before the list has laid out the new row, and a group's own row
// may come in only after the ask: either way the list keeps its top on the
// notice and ends as tall as its rows again.
TEST_F(MessageListTest, a_send_in_a_short_chat_never_cuts_off_its_first_row)
{
    for (const bool rowFirst : { true, false }) {
        SCOPED_TRACE(rowFirst ? "row before the ask" : "row after the ask");
        openNoticeChat(kUnderBanner);
        EXPECT_NEAR(areaList().height(), areaList().property("contentHeight").toDouble(), 0.5);
        Message mine(u"m9"_s, true, u"my own words"_s, kNow);
        mine.setWireId(u"w-m9"_s);
        const auto arrive = [&] {
            state().conversations().first().messages().append(mine);
            state().update([](AppStateValues&) {});
        };
        if (rowFirst)
            arrive();
        controller().scrollToBottom();
        if (!rowFirst) {
            test::waitUntil([] { return false; }, 40ms);
            arrive();
        }

        // The list fits its rows: its top edge stays on the notice's.
        double worstShift = 0;
        test::waitUntil(
            [&] {
                if (QQuickItem* notice = rowItem(areaList(), u"n0"_s))
                    worstShift
                        = std::max(worstShift, std::abs(areaList().property("contentY").toDouble() - notice->y()));
                return false;
            },
            std::chrono::milliseconds(MessageListScroller::kToBottomMs + 150));
        ASSERT_NE(rowItem(areaList(), u"m9"_s), nullptr);
        EXPECT_LE(worstShift, 0.5);
        settle();
        EXPECT_NEAR(areaList().height(), areaList().property("contentHeight").toDouble(), 0.5);
        state().conversations().clear();
    }
}
