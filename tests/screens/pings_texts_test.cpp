// The Pings list's rules without a screen, against a Python oracle (datetime
// with zoneinfo) in London over the weekends its clocks change: the day and
// week headings, the due time and distance texts, the groups of every
// grouping with their keys and order, and the editor's default and quick
// times, which count calendar dates; then the selection's filter, scope,
// picked chats and search.

#include "app/screens/conversation/actions/ping_times.h"
#include "app/screens/data/pings_shown.h"
#include "tests/support/prerequisite.h"
#include "tests/support/python_oracle.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Checks the texts, groups and quick times of pings against a Python script, and the list's
// selection against results written out here. For each fixture test, SetUp sends the due times,
// offsets and editor clocks to the script, keeps the answer in m_expected and builds m_pings from
// the moments it returns. The tests then walk both sides by index, so the tables here and the
// script's rows must stay in the same order. The last test uses no fixture and needs no Python.
constexpr char kZone[] = "Europe/London";
// Saturday before the clocks go forward (Sunday 28 March 2027, 01:00 to 02:00).
constexpr char kNow[] = "2027-03-27T12:00:00";

// Due times in soonest order, each with its chat.
const std::vector<std::pair<const char*, const char*>> kDues = {
    { "2026-12-31T23:59:00", "c-ada" }, // last year
    { "2027-03-15T08:00:00", "c-ben" }, // two weeks back, a Monday
    { "2027-03-21T23:59:00", "c-ada" }, // Sunday: last week
    { "2027-03-22T00:00:00", "c-ben" }, // Monday: this week
    { "2027-03-26T09:05:00", "c-ada" }, // yesterday
    { "2027-03-27T00:07:00", "f:reads" }, // today, seven past midnight
    { "2027-03-27T12:00:00", "c-ada" }, // today, noon: due now
    { "2027-03-28T00:30:00", "g:crew" }, // tomorrow, before the clocks change
    { "2027-03-28T23:30:00", "c-ben" }, // tomorrow, only 23 hours long
    { "2027-03-29T00:00:00", "c-ada" }, // Monday: next week
    { "2027-04-04T23:59:00", "g:crew" }, // the end of next week
    { "2027-04-12T18:00:00", "c-ben" }, // three weeks ahead
    { "2027-10-31T01:30:00", "c-ada" }, // the night the clocks go back
    { "2028-01-03T18:00:00", "f:reads" }, // next year
};

// Distances ahead of now, in ms.
const std::vector<qint64> kOffsets = { -86'400'000, -1, 0, 500, 999, 1'000, 30'000, 59'999, 60'000,
    (59 * 60 + 59) * 1000, 3'600'000, (23 * 60 + 59) * 60'000, 86'400'000, 35 * 3'600'000LL, 36 * 3'600'000LL,
    (10 * 24 + 11) * 3'600'000LL, (10 * 24 + 12) * 3'600'000LL };

// Editor clocks: the Part's examples, the evening's edge and both nights the clocks change.
const std::vector<const char*> kEditorNows = { "2027-03-05T10:07:30", "2027-03-05T10:55:00", "2027-03-05T10:58:00",
    "2027-03-05T17:59:00", "2027-03-05T18:00:00", "2027-12-31T23:58:00", "2027-03-27T20:00:00", "2027-03-28T00:10:00",
    "2027-10-30T19:00:00", "2027-10-31T00:10:00", "2027-10-31T23:30:00" };

class PingTextsTest : public ::testing::Test {
protected:
    // A fatal check that fails here keeps the test body from running, so the tests can read
    // m_expected and m_pings without checking them again.
    void SetUp() override
    {
        ASSERT_TRUE(m_zone.isValid());
        Json dues = Json::array();
        // The script's answers carry no due time of their own to match on here; position in this
        // array is what ties a row to its due.
        for (const auto& [due, chat] : kDues)
            dues.push_back(Json::array({ due, chat }));
        Json nows = Json::array();
        for (const char* now : kEditorNows)
            nows.push_back(now);
        // The script gets wall clock times with the zone's name and answers in epoch milliseconds,
        // so no Qt conversion shapes the expected values.
        const test::OracleRun run = test::runPythonOracle(u"tests/screens/oracles/ping_times.py"_s,
            Json { { "zone", kZone }, { "now", kNow }, { "dues", dues }, { "offsets_ms", kOffsets },
                { "editor_nows", nows } });
        if (run.exitCode != 0)
            VELKANI_SKIP_OR_FAIL("python3 did not run the Ping times oracle: " + run.errors.toStdString());
        m_expected = run.output;
        m_now = m_expected["now_ms"].get<qint64>();
        // The index becomes the ping's id, p0 to p13 for the fourteen dues, so the grouping test
        // can turn an id back into a position. Appending in table order leaves the list soonest
        // first, and that test passes it on without sorting.
        for (size_t i = 0; i < kDues.size(); ++i) {
            Ping ping;
            ping.id = u"p"_s + QString::number(i);
            ping.at = m_expected["dues_ms"][i].get<qint64>();
            ping.conversationId = QString::fromUtf8(kDues[i].second);
            m_pings.append(ping);
        }
    }

    QDateTime inZone(qint64 ms) const { return QDateTime::fromMSecsSinceEpoch(ms, m_zone); }

    // Built from the same name that is sent to the script, so both sides count dates in one zone.
    const QTimeZone m_zone { kZone };
    Json m_expected;
    // The script's moment for kNow, which the tests pass in place of the real clock.
    qint64 m_now = 0;
    QList<Ping> m_pings;
};

// Dates decide the headings, not elapsed hours. 23:30 on 28 March is 34.5 hours after now and
// still tomorrow, while 00:00 on 29 March is 35 hours after now and already a day later. Likewise
// 23:59 on Sunday 21 March and midnight on Monday are a minute apart but in different weeks.
TEST_F(PingTextsTest, day_and_week_headings_and_the_due_time_count_calendar_dates)
{
    for (size_t i = 0; i < kDues.size(); ++i) {
        SCOPED_TRACE(kDues[i].first);
        const Json& row = m_expected["rows"][i];
        const qint64 due = m_pings[qsizetype(i)].at;
        EXPECT_EQ(pingDayLabel(due, m_now, m_zone).toStdString(), row["day"].get<std::string>());
        EXPECT_EQ(pingWeekLabel(due, m_now, m_zone).toStdString(), row["week"].get<std::string>());
        EXPECT_EQ(pingWhen(due, m_now, m_zone).toStdString(), row["when"].get<std::string>());
    }
}

TEST_F(PingTextsTest, distance_counts_whole_seconds_minutes_hours_and_rounded_days)
{
    // The offsets sit on both sides of the steps where a text can change: 59,999 and 60,000 ms
    // around a minute, 35 and 36 hours around a day and a half, ten days with 11 or 12 hours
    // around ten and a half. No zone is passed, so this is elapsed time.
    for (size_t i = 0; i < kOffsets.size(); ++i)
        EXPECT_EQ(pingDistance(m_now + kOffsets[i], m_now).toStdString(), m_expected["distances"][i].get<std::string>())
            << kOffsets[i];
}

TEST_F(PingTextsTest, every_grouping_gives_the_keys_labels_and_members_in_order_of_first_ping)
{
    // Grouping by handle must gather pings that are not neighbours in the list: those of c-ada are
    // p0, p2, p4, p6, p9 and p12.
    for (const HubSort grouping : { HubSort::date, HubSort::week, HubSort::month, HubSort::year, HubSort::handle }) {
        SCOPED_TRACE(hubSortName(grouping).toStdString());
        const QList<PingGroup> groups = pingGroups(m_pings, grouping, m_now, m_zone);
        const Json& expected = m_expected["groups"][hubSortName(grouping).toStdString()];
        // Fatal, because the loop below indexes groups by the expected count and would run past
        // the end of a shorter list.
        ASSERT_EQ(size_t(groups.size()), expected.size());
        for (size_t g = 0; g < expected.size(); ++g) {
            EXPECT_EQ(groups[g].key.toStdString(), expected[g]["key"].get<std::string>());
            EXPECT_EQ(groups[g].label.toStdString(), expected[g]["label"].get<std::string>());
            // A group without a chat compares as an empty text, so the script has to give a string
            // here too.
            EXPECT_EQ(groups[g].chatId.value_or(QString()).toStdString(), expected[g]["chat"].get<std::string>());
            std::vector<int> members;
            for (const Ping& ping : groups[g].pings)
                members.push_back(ping.id.mid(1).toInt());
            // Comparing the vectors checks the order inside the group as well as its members; the
            // id p9 counts as 9.
            EXPECT_EQ(members, expected[g]["items"].get<std::vector<int>>());
        }
    }
}

TEST_F(PingTextsTest, chat_groups_follow_the_order_soonest_or_latest)
{
    // With no search, picks or scope, pingsShown drops nothing here and just sorts. Groups then
    // stand in the order in which their first ping turns up in the sorted list.
    const auto chats = [&](PingSort order) {
        QStringList keys;
        const QList<Ping> sorted = pingsShown(m_pings, PingFilter::all, order, QString(), {}, std::nullopt);
        for (const PingGroup& group : pingGroups(sorted, HubSort::handle, m_now, m_zone))
            keys << group.key;
        return keys;
    };
    // The first pings of the four chats are p0, p1, p5 and p7.
    EXPECT_EQ(chats(PingSort::soonest), QStringList({ u"c-ada"_s, u"c-ben"_s, u"f:reads"_s, u"g:crew"_s }));
    // From the far end the chats first turn up at p13, p12, p11 and p10, so this is not the
    // reverse of the soonest order.
    EXPECT_EQ(chats(PingSort::latest), QStringList({ u"f:reads"_s, u"c-ada"_s, u"c-ben"_s, u"g:crew"_s }));
}

// A day is not 24 hours on these nights: 24 hours after 20:00 on 27 March is 21:00 on the 28th,
// and 24 hours after 19:00 on 30 October is 18:00 on the 31st. Times built by adding hours would
// miss the expected ones.
TEST_F(PingTextsTest, editor_default_and_quick_times_follow_the_calendar_across_the_clock_changes)
{
    for (size_t i = 0; i < kEditorNows.size(); ++i) {
        SCOPED_TRACE(kEditorNows[i]);
        const Json& row = m_expected["editor"][i];
        const QDateTime now = inZone(row["now_ms"].get<qint64>());
        // Comparing ISO texts makes a failure show a date and time instead of a bare count. The
        // format leaves out milliseconds, so times agree to the second.
        const auto expect = [&](const QDateTime& got, const char* field) {
            EXPECT_EQ(got.toString(Qt::ISODate).toStdString(),
                inZone(row[field].get<qint64>()).toString(Qt::ISODate).toStdString())
                << field;
        };
        expect(defaultPingAt(now), "default_ms");
        expect(quickPingAt(QuickPing::inAnHour, now), "hour_ms");
        expect(quickPingAt(QuickPing::thisEvening, now), "evening_ms");
        expect(quickPingAt(QuickPing::tomorrowMorning, now), "morning_ms");
    }
}

TEST(PingsShown, filter_scope_picked_chats_and_search_select_and_order_by_due_time)
{
    const auto ping = [](const char* id, const char* chat, qint64 at, bool done, const char* name,
                          const char* action = "", std::optional<QString> quote = std::nullopt) {
        Ping p;
        p.id = QString::fromUtf8(id);
        p.conversationId = QString::fromUtf8(chat);
        p.at = at;
        p.done = done;
        p.name = QString::fromUtf8(name);
        p.action = QString::fromUtf8(action);
        p.preview = std::move(quote);
        return p;
    };
    // A fixed moment from which the due times are set. pingsShown is not given a clock, so an
    // overdue ping is upcoming for as long as it is not done.
    const qint64 now = 1'800'000'000'000;
    // The list is out of due order on purpose of the checks: "later", two hours ahead, stands
    // before "quoted", one hour ahead, so a selection that forgot to sort would fail.
    const QList<Ping> pings = {
        ping("overdue", "c-ada", now - 60'000, false, "electricity bill"),
        ping("done", "c-ada", now + 60'000, true, "Dentist"),
        ping("later", "c-ben", now + 7'200'000, false, "", "Pay it online"),
        ping("quoted", "c-cy", now + 3'600'000, false, "", "", u"See you at the harbour at noon"_s),
    };
    const auto ids = [](const QList<Ping>& shown) {
        QStringList list;
        for (const Ping& p : shown)
            list << p.id;
        return list;
    };
    const struct {
        const char* name;
        PingFilter filter;
        PingSort order;
        const char* search;
        // An empty set of picked chats and an absent scope both mean no restriction.
        QSet<QString> picked;
        std::optional<QString> scope;
        QStringList expected;
    } cases[] = {
        { "upcoming keeps overdue", PingFilter::upcoming, PingSort::soonest, "", {}, std::nullopt,
            { u"overdue"_s, u"quoted"_s, u"later"_s } },
        { "done only", PingFilter::done, PingSort::soonest, "", {}, std::nullopt, { u"done"_s } },
        { "all, latest first", PingFilter::all, PingSort::latest, "", {}, std::nullopt,
            { u"later"_s, u"quoted"_s, u"done"_s, u"overdue"_s } },
        { "blank search is empty", PingFilter::all, PingSort::soonest, "   ", {}, std::nullopt,
            { u"overdue"_s, u"done"_s, u"quoted"_s, u"later"_s } },
        { "capitals find lower case", PingFilter::all, PingSort::soonest, " ELECTRICITY ", {}, std::nullopt,
            { u"overdue"_s } },
        { "an action's word", PingFilter::all, PingSort::soonest, "online", {}, std::nullopt, { u"later"_s } },
        { "a quote's word", PingFilter::all, PingSort::soonest, "Harbour", {}, std::nullopt, { u"quoted"_s } },
        { "picked chats", PingFilter::all, PingSort::soonest, "", { u"c-ben"_s, u"c-cy"_s }, std::nullopt,
            { u"quoted"_s, u"later"_s } },
        { "a scope", PingFilter::all, PingSort::soonest, "", {}, u"c-ada"_s, { u"overdue"_s, u"done"_s } },
        { "nothing passes", PingFilter::done, PingSort::soonest, "bill", {}, std::nullopt, {} },
    };
    // The conditions apply together. In the last case "bill" matches only the overdue ping, which
    // is not done, so the result is empty.
    for (const auto& c : cases)
        EXPECT_EQ(ids(pingsShown(pings, c.filter, c.order, QString::fromUtf8(c.search), c.picked, c.scope)), c.expected)
            << c.name;
}

} // namespace
} // namespace velkani
