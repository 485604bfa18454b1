// Scrolling to a date and the pinned sheet over a headless state: the
// years, days and option-list positions of the date sheet, the jump to the
// message nearest local midnight with older pages loaded from the real
// encrypted database, and the pinned cards newest first with their unpin.
#include "app/kit/sheets/notice_slot.h"
#include "app/models/conversation.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/screens/conversation/header/chat_menu.h"
#include "app/screens/conversation/header/pinned_sheet.h"
#include "app/screens/conversation/list/date_jump.h"
#include "app/screens/home/home_routes.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/manual_clock.h"

#include <QSignalSpy>

#include <chrono>

using namespace velkani;
using velkani::test::await;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Both QML scenes below spell this id out again as their contactId, so the literals have to change
// together or the scene shows a chat that was never added.
const QString kChat = u"c-ada"_s;
constexpr qint64 kHour = 3600 * 1000;

// The controller and the date sheet stand side by side and share one controller: a jump asked for
// in the sheet comes out as that controller's signal, which the tests spy on.
constexpr char kScreen[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 700
        Item {
            anchors.fill: parent
            ConversationController { id: chat; objectName: "controller"; contactId: "c-ada" }
            ScrollToDateSheet { objectName: "sheet"; anchors.fill: parent; controller: chat }
        }
    })";

constexpr char kPins[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 700
        PinnedSheet { objectName: "sheet"; anchors.fill: parent; contactId: "c-ada" }
    })";

// Local midnight of the day, in ms.
qint64 midnight(QDate day)
{
    // With no zone given, QDateTime uses the machine's local one. Message times and expected days
    // both go through here, so the tests agree with each other whatever zone they run in.
    return QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch();
}

// With `wire` false the message keeps only its local id, which is the case where a jump has to
// fall back to that id.
Message at(const QString& id, qint64 t, bool wire = true, bool mine = false)
{
    Message m(id, mine, u"message "_s + id, t);
    if (wire)
        m.setWireId(u"w-"_s + id);
    return m;
}

class DatePinsTest : public test::ScreenStoreTest {
protected:
    // Pass `complete` as false to leave older history open, so that a jump may ask the store for
    // more pages.
    void open(QList<Message> messages, bool complete = true)
    {
        addChat(
            Conversation(Contact(kChat, u"Ada"_s, u"ada"_s, false, u"acct-ada"_s), std::move(messages), 0, complete));
    }
    // Needs open() first, since the pointer is dereferenced unchecked. It is looked up anew on
    // each call, so it shows the pages loaded since.
    const Conversation& chat() { return *state().loadedConversation(kChat); }

    // The reference the screen is asked to jump to once the jump settled.
    QString jumpFor(QDate day)
    {
        // The screen must be loaded by now. The spy has to exist before the jump starts, or an
        // early signal would be missed.
        ConversationController& controller = *find<ConversationController>("controller");
        QSignalSpy jumps(&controller, &ConversationController::jumpRequested);
        auto running = scrollToDate(&controller, day);
        // Pages load on the database thread; the settling pause runs on the clock.
        EXPECT_TRUE(test::waitUntil([&] {
            // Time moves a little on each poll because the pause may begin only after the pages
            // are in; one single advance could come too early and leave it waiting forever.
            m_clock.advance(10ms);
            return running.isReady();
        }));
        // An empty string means that no jump was requested at all.
        return jumps.isEmpty() ? QString() : jumps.first().first().toString();
    }

    static QString notice()
    {
        QQuickItem* current = NoticeSlot::instance()->current();
        return current ? current->property("english").toString() : QString();
    }

    test::ManualClock m_clock;
};

TEST(DateJumpRules, years_days_and_the_option_list_start)
{
    // The list begins at 2026; a clock standing before that yields its own year alone, so the list
    // is not empty.
    EXPECT_EQ(DateJumpRules::yearsUpTo(2025), QList<int>({ 2025 }));
    EXPECT_EQ(DateJumpRules::yearsUpTo(2026), QList<int>({ 2026 }));
    EXPECT_EQ(DateJumpRules::yearsUpTo(2028), QList<int>({ 2026, 2027, 2028 }));
    // February covers the leap rule: 2028 has 29 days, while 2100 divides by 100 but not by 400
    // and has 28.
    const struct {
        int year, month, days;
    } months[] = { { 2027, 2, 28 }, { 2028, 2, 29 }, { 2100, 2, 28 }, { 2026, 4, 30 }, { 2026, 12, 31 } };
    for (const auto& row : months)
        EXPECT_EQ(DateJumpRules::daysIn(row.year, row.month), row.days) << row.year << '-' << row.month;
    // The current value opens as the third row.
    EXPECT_EQ(DateJumpRules::optionListOffset(0), 0);
    EXPECT_EQ(DateJumpRules::optionListOffset(2), 0);
    // Two rows stay above the current value and a row is 48 high: index 3 gives (3 - 2) * 48 = 48,
    // index 30 gives 28 * 48 = 1344, and indexes up to 2 stay at 0.
    EXPECT_EQ(DateJumpRules::optionListOffset(3), 48);
    EXPECT_EQ(DateJumpRules::optionListOffset(30), 28 * 48);
}

TEST_F(DatePinsTest, the_sheet_starts_today_and_keeps_the_day_inside_the_month)
{
    // 2028-03-31 at noon UTC.
    m_clock.set(std::chrono::milliseconds(1838116800000));
    // Noon UTC is already 1 April in the zones furthest east, so the expected date is read from
    // the clock and not written out.
    const QDate today = Clock::instance().nowLocal().date();
    DateJumpController sheet;
    EXPECT_EQ(sheet.years(), QList<int>({ 2026, 2027, 2028 }));
    EXPECT_EQ(sheet.year(), today.year());
    EXPECT_EQ(QDate(sheet.year(), sheet.month(), sheet.day()), today);

    // Day 31 is chosen first so that each later change has to shorten it: February 2028 leaves 29,
    // and February 2027 leaves 28.
    sheet.setDay(31);
    sheet.setMonth(2);
    EXPECT_EQ(sheet.day(), 29);
    sheet.setYear(2027);
    EXPECT_EQ(sheet.day(), 28);
    EXPECT_EQ(sheet.options(u"day"_s).size(), 28);
    EXPECT_EQ(sheet.monthLabel(), u"February"_s);
    // 2025 is not among the offered years, so the call changes nothing.
    sheet.setYear(2025);
    EXPECT_EQ(sheet.year(), 2027);
}

TEST_F(DatePinsTest, the_jump_loads_older_pages_until_the_day_and_goes_to_the_nearest_to_midnight)
{
    ASSERT_NO_FATAL_FAILURE(openStore());
    const QDate day(2026, 3, 10);
    const qint64 zero = midnight(day);
    // Hourly from six days before the day, at twenty to the hour: the
    // evening before (23:40) lies nearest to midnight.
    QList<Message> all;
    // Message i lies i hours after the first, so m144 falls 20 minutes before midnight and m145 40
    // minutes after it.
    for (int i = 0; i < 300; ++i)
        all.append(at(u"m"_s + QString::number(i), zero - 6 * 24 * kHour - kHour / 3 + qint64(i) * kHour));
    for (const Message& m : std::as_const(all))
        ASSERT_TRUE(await(state().messageStore().insertMessage(kChat, m)));
    // Only m260 to m299 start out loaded, all of them days after the target, so the jump cannot
    // settle without reading the store.
    open(all.mid(260), false);
    load(kScreen);

    EXPECT_EQ(jumpFor(day), u"w-m144"_s);
    // Pages came until the oldest loaded message reached the day, not further.
    EXPECT_LE(state().chats().orderTime(chat().messages().first()), zero);
    EXPECT_FALSE(chat().historyComplete());
    EXPECT_LT(chat().messages().size(), 300);
}

TEST_F(DatePinsTest, ties_go_to_the_older_and_a_later_day_to_the_newest_without_loading)
{
    const QDate day(2026, 5, 2);
    const qint64 zero = midnight(day);
    // The first two messages are each exactly one hour from midnight, so only the tie rule decides
    // between them. The oldest already lies before the day, so no page is needed although the
    // history is marked incomplete.
    open({ at(u"a"_s, zero - kHour, false), at(u"b"_s, zero + kHour), at(u"c"_s, zero + 5 * kHour) }, false);
    load(kScreen);
    // No wire id: the local id stands for it.
    EXPECT_EQ(jumpFor(day), u"a"_s);
    // Midnight 30 days on is later than every message, which makes the newest one the nearest.
    EXPECT_EQ(jumpFor(day.addDays(30)), u"w-c"_s);
    EXPECT_EQ(chat().messages().size(), 3);
}

TEST_F(DatePinsTest, a_chat_without_messages_says_so)
{
    ASSERT_NO_FATAL_FAILURE(openStore());
    // The history is marked incomplete but the store holds nothing for this chat, so the jump
    // looks for older messages, finds none and ends in the notice.
    open({}, false);
    load(kScreen);
    EXPECT_EQ(jumpFor(QDate(2026, 1, 1)), QString());
    EXPECT_EQ(notice(), u"No messages in this chat yet."_s);
}

TEST_F(DatePinsTest, the_sheet_picks_from_its_option_list_and_the_menu_opens_it_for_the_screen)
{
    // The sheet starts on today, 2026-10-22: each list opens with today's value third.
    open({ at(u"a"_s, midnight(QDate(2026, 11, 20))), at(u"b"_s, midnight(QDate(2026, 12, 20))) });
    load(kScreen);
    auto* controller = find<ConversationController>("controller");
    QQuickItem* sheet = find("sheet");
    ASSERT_TRUE(sheet);

    tapShown("date-box-month");
    VELKANI_WAIT_TRUE(visibleNamed(u"date-option-11"_s) != nullptr);
    settle();
    tapShown("date-option-11");
    VELKANI_WAIT_EQ(visibleNamed(u"date-box-value-month"_s)->property("english").toString(), u"November"_s);
    tapShown("date-box-day");
    // Day 22 has index 21, so the list opens 19 rows down and 23 is the fourth row, in view
    // without scrolling.
    VELKANI_WAIT_TRUE(visibleNamed(u"date-option-23"_s) != nullptr);
    settle();
    tapShown("date-option-23");
    VELKANI_WAIT_EQ(visibleNamed(u"date-box-value-day"_s)->property("english").toString(), u"23"_s);

    QSignalSpy jumps(controller, &ConversationController::jumpRequested);
    tapShown("scroll-to-go");
    EXPECT_TRUE(test::waitUntil([&] {
        m_clock.advance(10ms);
        return jumps.size() == 1;
    }));
    // The picked day is 23 November: message a is 3 days away and message b 27.
    EXPECT_EQ(jumps.first().first().toString(), u"w-a"_s);

    // The chat menu hands the date sheet this screen's controller.
    QSignalSpy pages(HomeRoutes::instance(), &HomeRoutes::pageRequested);
    ChatMenu menu;
    menu.setController(controller);
    menu.choose(sheet, u"scrollto"_s);
    VELKANI_WAIT_EQ(pages.size(), 1);
    EXPECT_EQ(pages.first().at(1).toString(), u"ScrollToDateSheet"_s);
    // It must be the very same controller object, since the sheet's jump is signalled through it
    // and another one would not move this screen's list.
    EXPECT_EQ(pages.first().at(2).toMap().value(u"controller"_s).value<ConversationController*>(), controller);
}

TEST_F(DatePinsTest, pins_show_newest_first_with_who_and_unpinning_the_last_empties_the_sheet)
{
    const Message mine = at(u"m1"_s, midnight(QDate(2026, 10, 20)) + 9 * kHour, true, true);
    const Message theirs = at(u"m2"_s, midnight(QDate(2026, 10, 21)) + 9 * kHour);
    // The newest message of the three stays unpinned, to show that cards come from pins and not
    // from recency.
    const Message unpinned = at(u"m3"_s, midnight(QDate(2026, 10, 21)) + 10 * kHour);
    open({ mine, theirs, unpinned });
    // This is a toggle: one call pins, and a second call for the same message would unpin it
    // again.
    state().chats().togglePin(chat(), mine);
    state().chats().togglePin(chat(), theirs);
    load(kPins);
    settle();

    const QQuickItem* newest = visibleNamed(u"pinned-card-m2"_s);
    const QQuickItem* older = visibleNamed(u"pinned-card-m1"_s);
    ASSERT_TRUE(newest && older);
    // Scene coordinates grow downwards, so the smaller y is the higher card.
    EXPECT_LT(newest->mapToScene({}).y(), older->mapToScene({}).y());
    EXPECT_EQ(visibleNamed(u"pinned-card-m3"_s), nullptr);
    const QVariantList cards = find("sheet")->findChild<PinnedSheetModel*>()->cards();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0].toMap()[u"preview"_s], u"message m2"_s);
    // The partner's name is taken from the contacts state, the same source for display names,
    // while the user's own message reads "You".
    EXPECT_TRUE(
        cards[0].toMap()[u"byline"_s].toString().startsWith(state().contacts().contactDisplay(chat()) + u" · "_s));
    EXPECT_TRUE(cards[1].toMap()[u"byline"_s].toString().startsWith(u"You · "_s));

    tapShown("pinned-unpin-m2");
    VELKANI_WAIT_TRUE(visibleNamed(u"pinned-card-m2"_s) == nullptr);
    EXPECT_FALSE(state().chats().isPinned(chat(), theirs));
    // One pin is left, so the empty state must not show yet; it appears only once m1 is unpinned
    // too.
    EXPECT_EQ(visibleNamed(u"pinned-empty"_s), nullptr);
    tapShown("pinned-unpin-m1");
    VELKANI_WAIT_TRUE(visibleNamed(u"pinned-empty"_s) != nullptr);
}

} // namespace
