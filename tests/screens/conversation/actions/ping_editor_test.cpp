// The Ping editor's due-time rules: the default time, the quick times, a
// changed part of a time, how far ahead a time is, the due time as text, and
// the box pickers' values and their 12-hour clock; the chats picker's button.
#include "app/screens/conversation/actions/ping_editor.h"
#include "app/screens/conversation/actions/ping_times.h"
#include "app/screens/data/ping_handles_picker.h"
#include "app/screens/data/pings_shown.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace velkani;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Builds a time in the machine's own zone, which is what a QDateTime without a zone means.
QDateTime local(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// Seconds are part of the text, so a result that kept the seconds of "now" would fail the
// comparison.
std::string shown(const QDateTime& at)
{
    return at.toString(u"yyyy-MM-dd HH:mm:ss"_s).toStdString();
}

// The hour is added first and the rounding follows: 10:07:41 becomes 11:07:41 and then 11:10,
// while 10:55 gives 11:55, already a multiple of five, and stays. Rounding may carry into the next
// hour, and here the added hour also crosses into a new year: 23:58 on 31 December gives 1:00 on 1
// January.
TEST(PingTimes, the_default_is_an_hour_ahead_with_minutes_rounded_up_to_five)
{
    const struct {
        QDateTime now;
        QDateTime expected;
    } cases[] = {
        { local(2027, 3, 5, 10, 7, 41), local(2027, 3, 5, 11, 10) },
        { local(2027, 3, 5, 10, 55), local(2027, 3, 5, 11, 55) },
        { local(2027, 3, 5, 10, 58), local(2027, 3, 5, 12, 0) },
        { local(2027, 12, 31, 23, 58), local(2028, 1, 1, 1, 0) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(defaultPingAt(c.now)), shown(c.expected)) << shown(c.now);
}

// The quick hour rounds down to five minutes, unlike the default time: 10:07:30 gives 11:05, and
// 23:59 gives 0:55 the next day. The evening is 18:00 today only while that is still ahead, so at
// 18:00 sharp it is already tomorrow's. The morning is 9:00 on the next calendar day, even when
// asked at 0:05.
TEST(PingTimes, quick_times)
{
    const struct {
        QuickPing pick;
        QDateTime now;
        QDateTime expected;
    } cases[] = {
        { QuickPing::inAnHour, local(2027, 3, 5, 10, 7, 30), local(2027, 3, 5, 11, 5) },
        { QuickPing::inAnHour, local(2027, 3, 5, 23, 59), local(2027, 3, 6, 0, 55) },
        { QuickPing::thisEvening, local(2027, 3, 5, 17, 59), local(2027, 3, 5, 18, 0) },
        { QuickPing::thisEvening, local(2027, 3, 5, 18, 0), local(2027, 3, 6, 18, 0) },
        { QuickPing::thisEvening, local(2027, 3, 5, 21, 30), local(2027, 3, 6, 18, 0) },
        { QuickPing::tomorrowMorning, local(2027, 3, 5, 10, 7), local(2027, 3, 6, 9, 0) },
        { QuickPing::tomorrowMorning, local(2027, 2, 28, 0, 5), local(2027, 3, 1, 9, 0) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(quickPingAt(c.pick, c.now)), shown(c.expected)) << shown(c.now) << ' ' << int(c.pick);
}

// Parts left out of the braces keep their value. The day is cut to the length of the resulting
// month, after year and month are both applied: 31 January becomes 28 February in 2027 but 29
// February when the year changes to 2028 in the same call.
TEST(PingTimes, a_changed_month_or_year_keeps_the_day_inside_it)
{
    const QDateTime jan31 = local(2027, 1, 31, 9, 30);
    EXPECT_EQ(shown(withPingParts(jan31, { .month = 2 })), shown(local(2027, 2, 28, 9, 30)));
    EXPECT_EQ(shown(withPingParts(jan31, { .year = 2028, .month = 2 })), shown(local(2028, 2, 29, 9, 30)));
    EXPECT_EQ(shown(withPingParts(local(2028, 2, 29, 9, 30), { .year = 2027 })), shown(local(2027, 2, 28, 9, 30)));
    EXPECT_EQ(shown(withPingParts(jan31, { .hour = 0, .minute = 5 })), shown(local(2027, 1, 31, 0, 5)));
}

// Minutes and hours are cut down, so 59 min 59 s is "in 59 min" and 23 h 59 min is "in 23 h". Days
// go to the nearest one: 35 hours is 1 day and 36 hours is 2. Half a second ahead already reads
// "Due", while 30 seconds reads "in 1 min", not 0.
TEST(PingTimes, distance_ahead)
{
    const qint64 now = 1792666012000;
    const struct {
        qint64 ahead;
        const char* text;
    } cases[] = {
        { -3600000, "Due" },
        { 0, "Due" },
        { 500, "Due" },
        { 30000, "in 1 min" },
        { (59 * 60 + 59) * 1000, "in 59 min" },
        { 60 * 60000, "in 1 h" },
        { (23 * 60 + 59) * 60000, "in 23 h" },
        { 24 * 3600000LL, "in 1 day" },
        { 35 * 3600000LL, "in 1 day" },
        { 36 * 3600000LL, "in 2 days" },
        { 10 * 24 * 3600000LL, "in 10 days" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(pingDistance(now + c.ahead, now), QString::fromUtf8(c.text)) << c.ahead;
}

TEST(PingTimes, when_text_by_calendar_day_with_the_clock_always_last)
{
    // A zone with a spring-forward night, so a "tomorrow" only 23 hours away
    // from midnight still counts as tomorrow.
    const QTimeZone london("Europe/London");
    ASSERT_TRUE(london.isValid());
    const auto at = [&](int year, int month, int day, int hour, int minute) {
        return QDateTime(QDate(year, month, day), QTime(hour, minute), london).toMSecsSinceEpoch();
    };
    // Noon on the day before the clocks go forward. Tomorrow at 23:30 is then 34.5 real hours
    // away, and today at 0:07 is already past, yet both go by their calendar day. The year is
    // written only when it differs from this one, as for 3 January 2028 and 31 December 2026.
    const qint64 now = at(2027, 3, 27, 12, 0);
    const struct {
        qint64 due;
        const char* text;
    } cases[] = {
        { at(2027, 3, 27, 0, 7), "Today, 12:07 AM" },
        { at(2027, 3, 27, 12, 0), "Today, 12:00 PM" },
        { at(2027, 3, 28, 23, 30), "Tomorrow, 11:30 PM" },
        { at(2027, 3, 26, 9, 5), "Yesterday, 9:05 AM" },
        { at(2027, 3, 29, 0, 0), "Mon 29 Mar, 12:00 AM" },
        { at(2027, 9, 3, 18, 0), "Fri 3 Sep, 6:00 PM" },
        { at(2027, 1, 1, 9, 5), "Fri 1 Jan, 9:05 AM" },
        { at(2028, 1, 3, 18, 0), "Mon 3 Jan 2028, 6:00 PM" },
        { at(2026, 12, 31, 23, 59), "Thu 31 Dec 2026, 11:59 PM" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(pingWhen(c.due, now, london), QString::fromUtf8(c.text)) << c.text;
}

// The clock is declared before the editor, and so constructed before it, because the editor takes
// its opening time from the clock.
class PingEditorTest : public ::testing::Test {
protected:
    // 2026-10-22 10:46:52 local time.
    test::ManualClock m_clock { std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::milliseconds(local(2026, 10, 22, 10, 46, 52).toMSecsSinceEpoch())) };
    PingEditor m_editor;
};

// 10:46:52 plus an hour is 11:46:52, rounded up to 11:50. That is a little over 63 minutes ahead,
// which the summary cuts to "in 1 h".
TEST_F(PingEditorTest, opens_at_the_default_time_with_its_boxes_and_summary)
{
    EXPECT_EQ(shown(m_editor.at()), shown(local(2026, 10, 22, 11, 50)));
    EXPECT_EQ(m_editor.day(), 22);
    EXPECT_EQ(m_editor.month(), u"October"_s);
    EXPECT_EQ(m_editor.year(), 2026);
    EXPECT_EQ(m_editor.hour(), 11);
    EXPECT_EQ(m_editor.minute(), u"50"_s);
    EXPECT_EQ(m_editor.ampm(), u"AM"_s);
    EXPECT_EQ(m_editor.summary(), u"Today, 11:50 AM · in 1 h"_s);
}

// The hour box holds 1 to 12 and the AM or PM box decides the half of the day. Picking 12 in the
// morning gives hour 0, switching to PM turns that into hour 12, and picking 3 then gives 15.
TEST_F(PingEditorTest, the_hour_and_am_pm_boxes_keep_to_the_12_hour_clock)
{
    m_editor.pick(u"hour"_s, 12);
    EXPECT_EQ(m_editor.at().time().hour(), 0) << "12 while AM is midnight's hour";
    EXPECT_EQ(m_editor.hour(), 12);
    EXPECT_EQ(m_editor.current(u"ampm"_s), 0);
    m_editor.pick(u"ampm"_s, 1);
    EXPECT_EQ(m_editor.at().time().hour(), 12);
    EXPECT_EQ(m_editor.ampm(), u"PM"_s);
    m_editor.pick(u"hour"_s, 3);
    EXPECT_EQ(m_editor.at().time().hour(), 15) << "an hour picked in the afternoon stays there";
    m_editor.pick(u"minute"_s, 5);
    EXPECT_EQ(m_editor.minute(), u"05"_s);
}

TEST_F(PingEditorTest, pickers_offer_the_values_of_their_box_and_start_at_the_chosen_one)
{
    // Collects the number behind each choice; the label is checked apart, since 5 is shown as
    // "05".
    const auto values = [&](const char* box) {
        QList<int> list;
        for (const QVariant& v : m_editor.choices(QString::fromUtf8(box)))
            list.append(v.toMap().value(u"value"_s).toInt());
        return list;
    };
    EXPECT_EQ(values("year"), (QList<int> { 2026, 2027, 2028, 2029, 2030, 2031 }));
    EXPECT_EQ(values("minute").size(), 12);
    EXPECT_EQ(m_editor.choices(u"minute"_s).at(1).toMap().value(u"label"_s), u"05"_s);
    EXPECT_EQ(m_editor.choices(u"month"_s).at(1).toMap().value(u"label"_s), u"February"_s);
    EXPECT_EQ(values("day").size(), 31);
    // The day list follows the chosen month and year: 31 entries for October, 28 once February
    // 2027 is chosen.
    m_editor.pick(u"month"_s, 2);
    m_editor.pick(u"year"_s, 2027);
    EXPECT_EQ(values("day").size(), 28);
    EXPECT_EQ(m_editor.current(u"year"_s), 2027);
    m_editor.pick(u"minute"_s, 55);
    m_editor.pick(u"ampm"_s, 1);
    EXPECT_EQ(m_editor.current(u"minute"_s), 55);
    // The time is now 23:55, and the hour picker must start at 11, its place on the 12-hour clock.
    EXPECT_EQ(m_editor.current(u"hour"_s), 11);
}

TEST_F(PingEditorTest, save_asks_for_a_name_or_an_action_and_a_time_ahead_and_a_new_time_clears_the_error)
{
    // A name of spaces alone counts as no name, and there is no action either.
    ASSERT_FALSE(test::await(m_editor.saveNow(u"   "_s, QString())));
    EXPECT_EQ(m_editor.error(), u"Give the Ping a name or an action."_s);
    EXPECT_FALSE(m_editor.busy());
    // Sets 11:45, an hour ahead rounded down, and any new time drops the old error.
    m_editor.quick(u"hour"_s);
    EXPECT_EQ(m_editor.error(), QString());

    // The chosen time turned past while the editor stayed open.
    m_clock.advance(2h);
    // The clock now reads 12:46:52, an hour past the chosen 11:45. The name is given this time, so
    // only the moment can be refused.
    ASSERT_FALSE(test::await(m_editor.saveNow(u"Bill"_s, QString())));
    EXPECT_EQ(m_editor.error(), u"Pick a moment in the future."_s);
    EXPECT_FALSE(m_editor.busy());
}

TEST(PingHandlesPickerButton, names_every_chat_one_or_the_number_ticked_and_keeps_gone_ids)
{
    PingHandlesPicker picker;
    const struct {
        QStringList picked;
        const char* label;
    } cases[] = {
        { {}, "Show every :Handle" },
        { { u"c-ada"_s }, "Show 1 :Handle" },
        { { u"c-ada"_s, u"c-gone"_s }, "Show 2 :Handles" },
    };
    for (const auto& c : cases) {
        picker.setPicked(c.picked);
        EXPECT_EQ(picker.doneLabel(), QString::fromUtf8(c.label)) << c.label;
    }
    // The last case left c-ada and c-gone ticked. Toggling the first removes it and toggling c-bo
    // adds it at the end; c-gone is kept without being touched.
    picker.toggle(u"c-ada"_s);
    picker.toggle(u"c-bo"_s);
    EXPECT_EQ(picker.picked(), QStringList({ u"c-gone"_s, u"c-bo"_s })) << "ticked in order, gone ids kept";
}

} // namespace
