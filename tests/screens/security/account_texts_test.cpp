// The account-control wording as tables: the buttons of each security
// notice, a device's times against an independent Python formatting in a
// fixed zone across a daylight-saving change, and the notice after a lost
// report in each lane.

#include "app/screens/security/account_texts.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <time.h>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Joins key and label, as in "not_me:Not me", so one list comparison checks the keys, the wording
// and the order of the buttons.
QStringList keysOf(const QList<AlertButton>& buttons)
{
    QStringList keys;
    for (const AlertButton& button : buttons)
        keys.append(button.key + u":"_s + button.label);
    return keys;
}

// Each row gives a notice, whether old backups are held, and the exact buttons expected. "Not me"
// on an added device needs a device id that is text: with the id missing, or the number 7, only
// "It was me" is left. The held flag changes the answer for "pin_reset_done", while
// "pin_recovered" offers the devices page even with the flag set.
TEST(AlertCardButtons, each_notice_kind_offers_its_answers)
{
    struct Row {
        const char* name;
        Json notice;
        bool oldBackupsHeld;
        QStringList expected;
    };
    const Json added { { "kind", "device_added" }, { "detail", { { "device_id", "d1" }, { "label", "Laptop" } } } };
    const std::vector<Row> rows {
        { "added with id", added, false, { u"dismiss:It was me"_s, u"not_me:Not me"_s } },
        { "added without id", Json { { "kind", "device_added" }, { "detail", { { "label", "Laptop" } } } }, false,
            { u"dismiss:It was me"_s } },
        { "added, id not text", Json { { "kind", "device_added" }, { "detail", { { "device_id", 7 } } } }, false,
            { u"dismiss:It was me"_s } },
        { "replaced", Json { { "kind", "device_replaced" }, { "detail", { { "device_id", "d2" } } } }, false,
            { u"dismiss:It was me"_s, u"not_me:Not me"_s } },
        { "blocked", Json { { "kind", "device_blocked" } }, false, { u"dismiss:OK"_s } },
        { "pin changed", Json { { "kind", "pin_changed" } }, false, { u"dismiss:OK"_s } },
        { "pin locked", Json { { "kind", "pin_locked" } }, false, { u"dismiss:OK"_s } },
        { "old backups back", Json { { "kind", "old_backups_back" } }, false, { u"dismiss:OK"_s } },
        { "reset started", Json { { "kind", "pin_reset_started" } }, false,
            { u"dismiss:It was me"_s, u"cancel_reset:Cancel the reset"_s } },
        { "lost reported", Json { { "kind", "lost_reported" } }, false,
            { u"dismiss:It was me"_s, u"cancel_report:Cancel the report"_s } },
        { "reset done, held", Json { { "kind", "pin_reset_done" } }, true,
            { u"dismiss:It was me"_s, u"keep_closed:Keep old backups closed"_s } },
        { "reset done, open", Json { { "kind", "pin_reset_done" } }, false,
            { u"dismiss:It was me"_s, u"devices:Not me"_s } },
        { "recovered", Json { { "kind", "pin_recovered" } }, true, { u"dismiss:It was me"_s, u"devices:Not me"_s } },
        { "other", Json { { "kind", "pin_tries" } }, false, { u"dismiss:It was me"_s } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(keysOf(alertButtons(row.notice, row.oldBackupsHeld)), row.expected);
    }
    // Index 1 is the "Not me" button, which has to be marked as dangerous.
    EXPECT_TRUE(alertButtons(added, false).at(1).danger);
    EXPECT_EQ(noticeDeviceLabel(added), u"Laptop"_s);
    // An empty label, one that is not text and an absent one all fall back to the same words, and
    // so does a notice without any detail below.
    for (const Json& detail : { Json { { "label", "" } }, Json { { "label", 3 } }, Json::object() })
        EXPECT_EQ(noticeDeviceLabel(Json { { "kind", "device_added" }, { "detail", detail } }), u"that device"_s);
    EXPECT_EQ(noticeDeviceLabel(Json { { "kind", "device_added" } }), u"that device"_s);
}

// Formats the same entries here and in Python, then compares the lines. Fixed strings for two rows
// follow, since agreement alone would not show a mistake that both sides share.
TEST(DeviceTimes, match_a_python_formatting_in_a_fixed_zone_across_daylight_saving)
{
    const QByteArray zone = "Europe/Berlin";
    const QByteArray before = qgetenv("TZ");
    // The zone is set for the whole process, and tzset() makes the C library read it again. The
    // earlier value is kept so that it can be put back at the end.
    qputenv("TZ", zone);
    tzset();
    struct Row {
        const char* added;
        const char* seen;
    };
    // The spring change in Berlin is 2026-03-29 at 01:00 UTC.
    const std::vector<Row> rows { { "2026-03-29T00:30:00Z", "2026-03-29T01:30:00.250Z" },
        { "2026-10-25T00:59:00Z", "2026-10-25T01:01:00Z" }, { "2026-01-05T08:07:00+00:00", "not a time" },
        { "", "2026-07-09T23:05:00Z" } };
    Json entries = Json::array();
    QStringList ours;
    for (const Row& row : rows) {
        Json entry = Json::object();
        // An empty string in the table means that the entry has no joining time at all, so the key
        // is left out instead of being written empty.
        if (*row.added)
            entry["added_at"] = row.added;
        entry["last_seen_at"] = row.seen;
        entries.push_back(entry);
        ours.append(deviceTimes(entry));
    }
    // The raw string passes the backslash escape for the middle dot on as written, and Python
    // turns it into the character.
    const char* script = R"(
import json, sys
from datetime import datetime
from zoneinfo import ZoneInfo
zone = ZoneInfo(sys.argv[1])
def when(text):
    if not isinstance(text, str):
        return None
    try:
        t = datetime.fromisoformat(text.replace('Z', '+00:00')).astimezone(zone)
    except (ValueError, TypeError):
        return None
    return f"{t.day}/{t.month}/{t.year} {t.hour:02d}:{t.minute:02d}"
for entry in json.loads(sys.argv[2]):
    parts = []
    a = when(entry.get('added_at'))
    if a: parts.append('Joined ' + a)
    s = when(entry.get('last_seen_at'))
    if s: parts.append('last seen ' + s)
    print(' \u00b7 '.join(parts))
)";
    QProcess python;
    python.start(u"python3"_s,
        { u"-c"_s, QString::fromUtf8(script), QString::fromLatin1(zone), QString::fromStdString(entries.dump()) });
    ASSERT_TRUE(python.waitForFinished(20000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Dropping empty parts removes the piece after the last newline. No row is lost by it, since
    // each has at least one readable time and so prints some text.
    const QStringList theirs = QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(ours.at(0), u"Joined 29/3/2026 01:30 \u00b7 last seen 29/3/2026 03:30"_s);
    EXPECT_EQ(ours.at(2), u"Joined 5/1/2026 09:07"_s) << "an unreadable last-seen time is left out";
    EXPECT_EQ(deviceTimes(Json::object()), QString());
    EXPECT_EQ(_when(std::nullopt), QString());
    // An empty earlier value means that TZ is removed rather than set to an empty string.
    if (before.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", before);
    tzset();
}

// No count means that the report failed, and the lane then plays no part. The rows with a count
// cover zero, one and several devices, because the verbs change with the number too: "1 device
// erases itself", "3 devices erase themselves". The slow lane adds the 48 hours in which the
// report can still be cancelled.
TEST(LostReportNotice, follows_the_lane_and_the_count)
{
    struct Row {
        std::optional<int> reported;
        QString lane;
        QString expected;
    };
    const std::vector<Row> rows {
        { std::nullopt, u"fast"_s,
            u"Could not reach the relay. Nothing was reported; try again when you are online."_s },
        { 0, u"slow"_s, u"Reported. No other device is signed in to this account right now."_s },
        { 1, u"slow"_s,
            u"Reported. This device joined your account recently, so 1 device is cut off now and erases itself in 48 "
            u"hours unless the report is cancelled."_s },
        { 2, u"slow"_s,
            u"Reported. This device joined your account recently, so 2 devices are cut off now and erase themselves "
            u"in 48 hours unless the report is cancelled."_s },
        { 1, u"fast"_s, u"Reported. 1 device erases itself as soon as it hears of it."_s },
        { 3, u"fast"_s, u"Reported. 3 devices erase themselves as soon as they hear of it."_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected.toStdString());
        EXPECT_EQ(lostReportNotice(row.reported, row.lane), row.expected);
    }
}

} // namespace
} // namespace velkani::test
