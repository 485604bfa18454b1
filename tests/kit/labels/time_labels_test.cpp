// The chat-list time and last-seen labels in a fixed zone with an injected
// now, checked against an independent Python datetime evaluation, and the
// shown form of handles.
#include "app/kit/accounts/display_handle.h"
#include "app/kit/labels/time_labels.h"
#include "tests/support/python_oracle.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace velkani;

namespace {

// A named zone, not the machine's own, keeps the expected labels the same wherever the tests run,
// and this one has the clock change that a row below needs.
const QTimeZone kZone(QByteArrayLiteral("America/New_York"));

qint64 at(const char* local)
{
    // Text without an offset is parsed as the machine's local time, so only its date and time are
    // kept and read again in kZone. For example, 2026-03-10T08:00 becomes 12:00 UTC, since New
    // York is four hours behind by then.
    const QDateTime parsed = QDateTime::fromString(QString::fromLatin1(local), Qt::ISODate);
    return QDateTime(parsed.date(), parsed.time(), kZone).toMSecsSinceEpoch();
}

struct Row {
    const char* name;
    const char* time;
    const char* now;
    const char* formatTime; // nullptr: only the oracle decides
    const char* lastSeen;
};

// Local times in New York; 2026-03-08 is the spring-forward day there.
const Row kRows[] = {
    { "just_after_midnight_today", "2026-03-10T00:07", "2026-03-10T08:00", "12:07 AM", nullptr },
    { "afternoon_today_is_pm", "2026-03-10T13:00", "2026-03-10T14:00", "1:00 PM", "last seen 1:00 PM" },
    { "noon_is_twelve_pm", "2026-03-10T12:00", "2026-03-10T12:30", "12:00 PM", nullptr },
    { "late_yesterday_under_a_day_is_the_weekday", "2026-03-09T23:50", "2026-03-10T08:00", "Mon", nullptr },
    { "thirty_hours_is_yesterday", "2026-03-09T02:00", "2026-03-10T08:00", "Yesterday", "last seen 9 Mar, 2:00 AM" },
    { "eight_days_is_day_and_month", "2026-03-02T09:00", "2026-03-10T09:00", "2/3", nullptr },
    { "six_days_is_the_weekday", "2026-03-04T09:00", "2026-03-10T09:00", "Wed", nullptr },
    { "day_across_the_clock_change", "2026-03-08T01:30", "2026-03-09T01:00", "Sun", "last seen 22 hours ago" },
    { "future_day_is_its_weekday", "2026-03-12T09:00", "2026-03-10T09:00", "Thu", "last seen 9:00 AM" },
    { "thirteen_hours_fifty_nine", "2026-03-09T18:01", "2026-03-10T08:00", nullptr, "last seen 13 hours ago" },
    { "under_twelve_hours_is_the_clock", "2026-03-09T20:01", "2026-03-10T08:00", nullptr, "last seen 8:01 PM" },
    { "earlier_year_names_it", "2025-12-30T22:15", "2026-01-02T09:00", "Tue", "last seen 30 Dec 2025, 10:15 PM" },
    { "across_new_year_within_hours", "2025-12-31T22:00", "2026-01-01T09:00", "Wed", "last seen 10:00 PM" },
};

} // namespace

TEST(TimeLabels, chat_list_and_last_seen_labels_match_python_datetime)
{
    Json cases = Json::array();
    // The oracle gets the same milliseconds as the functions under test, in row order, so index i
    // means the same row on both sides.
    for (const Row& row : kRows)
        cases.push_back({ { "time", at(row.time) }, { "now", at(row.now) } });
    const test::OracleRun run = test::runPythonOracle(QStringLiteral("tests/kit/oracle/time_labels_oracle.py"),
        { { "zone", "America/New_York" }, { "cases", cases } });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    for (size_t i = 0; i < std::size(kRows); ++i) {
        const Row& row = kRows[i];
        SCOPED_TRACE(row.name);
        // Expected here is that Yesterday goes by elapsed time, not by the calendar: 23:50 to
        // 08:00 is 8 h 10 min and gives Mon, while 02:00 to 08:00 the next day is 30 hours and
        // gives Yesterday.
        const QString time = formatTime(at(row.time), at(row.now), kZone);
        // Hours are elapsed ones, rounded down. From 01:30 on 8 March to 01:00 on 9 March the
        // clocks differ by 23.5 hours, but one was skipped, so 22.5 passed and the label says 22.
        const QString seen = formatLastSeen(at(row.time), at(row.now), kZone);
        EXPECT_EQ(time.toStdString(), run.output["time"][i].get<std::string>());
        EXPECT_EQ(seen.toStdString(), run.output["last_seen"][i].get<std::string>());
        // A literal label also catches a mistake that the oracle and the code have in common.
        if (row.formatTime) {
            EXPECT_EQ(time.toStdString(), row.formatTime);
        }
        if (row.lastSeen) {
            EXPECT_EQ(seen.toStdString(), row.lastSeen);
        }
    }
}

TEST(DisplayHandle, only_the_lower_case_prefix_is_capitalised)
{
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        { "velkani:k7q", "Velkani:k7q" },
        { "Velkani:k7q", "Velkani:k7q" },
        { "velkani:", "Velkani:" },
        { "k7q", "k7q" },
        { "velkan:k7q", "velkan:k7q" },
        { "VELKANI:k7q", "VELKANI:k7q" },
        { "", "" },
    };
    // The match needs the whole lower-case prefix with its colon: the prefix alone is changed,
    // while a shorter word or one in capitals comes back as it was, as does the empty string.
    for (const auto& row : rows)
        EXPECT_EQ(displayHandle(QString::fromUtf8(row.in)).toStdString(), row.out) << row.in;
}
