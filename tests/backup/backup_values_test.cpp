// The stored backup values read back leniently (plan, places, statuses),
// the weekly schedule on given times including a daylight-saving week, and
// the lines each place shows, and which names are backup names.

#include "app/backup/backup_names.h"
#include "app/backup/backup_place.h"
#include "app/backup/backup_plan.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <regex>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Runs the backup value types through tables of inputs, with the row's name in any failure. Plans,
// places and statuses go from stored text to a value and back to text, so one comparison covers
// reading and writing. The schedule is computed from times passed in, in a named time zone, so its
// results don't depend on the machine's clock. The tests share no state, but the schedule table is
// also read by index, so the order of its rows matters.
TEST(BackupValuesTest, stored_plans_places_and_statuses_read_member_by_member_and_never_fail)
{
    const BackupPlan weekly { .freq = BackupFrequency::weekly };
    struct PlanRow {
        const char* name;
        std::optional<QString> stored;
        BackupPlan plan;
    };
    // A bad member falls back to its own default and leaves the others alone: with h 24, m -1, wd
    // 0 and keep 9 the plan is still weekly. daily reads as weekly, not as off. Text that is
    // absent, empty or no JSON gives the default plan, which is off.
    const PlanRow plans[] = {
        { "absent", std::nullopt, BackupPlan() },
        { "empty", u""_s, BackupPlan() },
        { "not_json", u"weekly please"_s, BackupPlan() },
        { "daily_is_weekly_with_defaults", uR"({"freq":"daily"})"_s, weekly },
        { "out_of_range_values_keep_defaults", uR"({"freq":"weekly","h":24,"m":-1,"wd":0,"keep":9})"_s, weekly },
        { "hour_as_text_counts_as_absent", uR"({"h":"5"})"_s, BackupPlan() },
        { "every_member", uR"({"freq":"weekly","h":23,"m":59,"wd":1,"keep":5,"wifi":true,"media":false})"_s,
            BackupPlan { BackupFrequency::weekly, 23, 59, 1, 5, true, false } },
    };
    for (const PlanRow& row : plans) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(BackupPlan::fromJson(row.stored).toJson().dump(), row.plan.toJson().dump());
    }
    EXPECT_EQ(BackupPlan().toJson().dump(), R"({"freq":"off","h":2,"m":0,"wd":7,"keep":3,"wifi":false,"media":true})");
    // The 9 that reading a stored plan turns down is taken here: the limits apply on reading, not
    // on copying.
    EXPECT_EQ(BackupPlan().copyWith({ .freq = BackupFrequency::weekly, .keep = 9 }).keep, 9) << "no range checks";

    struct PlacesRow {
        const char* name;
        QString stored;
        QString read;
    };
    // Damage is treated in two ways. An element without a kind, or one that is no object, is
    // skipped alone; settings that are no object cost the whole list, the good p1 included. A
    // missing on reads as true, and settings come out in key order, host before port.
    const PlacesRow places[] = {
        { "cloud_without_settings_is_on", uR"([{"id":"p1","kind":"cloud"}])"_s,
            uR"([{"id":"p1","kind":"cloud","on":true,"s":{}}])"_s },
        { "element_without_kind_is_skipped", uR"([{"id":"p1"},{"id":"p2","kind":"folder","on":false},7])"_s,
            uR"([{"id":"p2","kind":"folder","on":false,"s":{}}])"_s },
        { "settings_that_are_no_object_empty_the_list",
            uR"([{"id":"p1","kind":"cloud"},{"id":"p2","kind":"x","s":5}])"_s, u"[]"_s },
        { "numbers_in_settings_read_as_text", uR"([{"id":"p1","kind":"sftp","s":{"port":22,"host":"nas"}}])"_s,
            uR"([{"id":"p1","kind":"sftp","on":true,"s":{"host":"nas","port":"22"}}])"_s },
        { "not_an_array", uR"({"id":"p1"})"_s, u"[]"_s },
    };
    for (const PlacesRow& row : places) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(BackupPlace::listToJson(BackupPlace::listFromJson(row.stored)), row.read);
    }

    struct StatusRow {
        const char* name;
        QString stored;
        QString read;
    };
    // The same split holds for statuses. p2 being a number is dropped alone, and ok or try of a
    // wrong type is left out, but a bad err or size empties the map, p1's good ok of 4 included.
    const StatusRow statuses[] = {
        { "absent_fields_left_out", uR"({"p1":{"try":5,"ok":4,"size":9},"p2":3})"_s,
            uR"({"p1":{"ok":4,"try":5,"size":9}})"_s },
        { "times_of_another_type_are_dropped", uR"({"p1":{"ok":"4","try":1.5,"err":"x"}})"_s,
            uR"({"p1":{"err":"x"}})"_s },
        { "an_error_that_is_no_text_empties_the_map", uR"({"p1":{"ok":4},"p2":{"err":5}})"_s, u"{}"_s },
        { "a_size_that_is_no_integer_empties_the_map", uR"({"p1":{"size":"big"}})"_s, u"{}"_s },
    };
    for (const StatusRow& row : statuses) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PlaceStatus::mapToJson(PlaceStatus::mapFromJson(row.stored)), row.read);
    }

    const qint64 ten = 36000000;
    const qint64 eleven = 39600000;
    struct FailingRow {
        const char* name;
        PlaceStatus status;
        bool failing;
    };
    // An error counts as failing until a later success. In the third row the success at eleven
    // follows the try at ten, so the old text no longer counts; with no success at all the error
    // is enough, even without a try time.
    const FailingRow failing[] = {
        { "no_error", { .ok = ten, .tried = eleven }, false },
        { "error_after_the_last_success", { .ok = ten, .tried = eleven, .err = u"down"_s }, true },
        { "error_before_the_last_success", { .ok = eleven, .tried = ten, .err = u"down"_s }, false },
        { "error_and_never_a_success", { .err = u"down"_s }, true },
    };
    for (const FailingRow& row : failing) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.status.failing(), row.failing);
    }
}

TEST(BackupValuesTest, next_run_is_now_after_a_missed_slot_and_keeps_wall_clock_time_across_daylight_saving)
{
    // A named zone, since a fixed offset would have no clock change to test. The assert stops the
    // test early where the time zone data lacks it.
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    const auto at = [&](int y, int mo, int d, int h, int mi, int s = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), berlin);
    };
    // Weekday 7 is Sunday and the time defaults to 02:00. Days count from Monday as 1, so weekday
    // 3 below is Wednesday, 11 March.
    const BackupPlan sunday { .freq = BackupFrequency::weekly };
    // 2026-03-29 is a Sunday; clocks go forward at 02:00 that night, so the
    // slot that day is 03:00 CEST, an hour sooner than 02:00 a week before.
    struct Row {
        const char* name;
        BackupPlan plan;
        QDateTime now;
        std::optional<QDateTime> lastRun;
        std::optional<QDateTime> previous;
        std::optional<QDateTime> next;
    };
    // previous is the latest slot not after now, and next is now itself when the last run is older
    // than that slot or there was none. Missed: slot 8 March 02:00, last run 1 March, so at 09:00
    // on 9 March it is due at once. A run at 02:00:30 on the 8th, after the slot, waits until the
    // 15th.
    const Row rows[] = {
        { "off", BackupPlan(), at(2026, 3, 9, 9, 0), std::nullopt, std::nullopt, std::nullopt },
        { "no_last_run_is_due_now", sunday, at(2026, 3, 11, 13, 7), std::nullopt, at(2026, 3, 8, 2, 0),
            at(2026, 3, 11, 13, 7) },
        { "run_after_the_slot_waits_a_week", sunday, at(2026, 3, 8, 2, 5), at(2026, 3, 8, 2, 0, 30),
            at(2026, 3, 8, 2, 0), at(2026, 3, 15, 2, 0) },
        { "missed_slot_is_due_now", sunday, at(2026, 3, 9, 9, 0), at(2026, 3, 1, 2, 0), at(2026, 3, 8, 2, 0),
            at(2026, 3, 9, 9, 0) },
        { "slot_exactly_now_counts", sunday, at(2026, 3, 8, 2, 0), at(2026, 3, 1, 2, 0), at(2026, 3, 8, 2, 0),
            at(2026, 3, 8, 2, 0) },
        { "today_after_its_slot_waits_a_week", BackupPlan { .freq = BackupFrequency::weekly, .hour = 9, .weekday = 3 },
            at(2026, 3, 11, 10, 0), at(2026, 3, 11, 9, 0, 1), at(2026, 3, 11, 9, 0), at(2026, 3, 18, 9, 0) },
        { "daylight_saving_week", BackupPlan { .freq = BackupFrequency::weekly, .hour = 12, .minute = 30 },
            at(2026, 3, 23, 8, 0), at(2026, 3, 22, 12, 30), at(2026, 3, 22, 12, 30), at(2026, 3, 29, 12, 30) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.plan.previousSlot(row.now), row.previous);
        EXPECT_EQ(row.plan.nextRun(row.now, row.lastRun), row.next);
    }
    // Across the change the slot stays at 12:30 on the clock: one hour less
    // of real time than a plain week.
    const QDateTime before = at(2026, 3, 22, 12, 30);
    // Index 6 is the daylight-saving row; a row inserted above it would shift this.
    const QDateTime after = *rows[6].plan.nextRun(at(2026, 3, 23, 8, 0), before);
    // That is 167 hours, or 601,200,000 ms. Adding seven times 24 hours to the earlier slot would
    // land on 13:30 instead.
    EXPECT_EQ(after.toMSecsSinceEpoch() - before.toMSecsSinceEpoch(), (7 * 24 - 1) * 3600000LL);
    EXPECT_EQ(after.time(), QTime(12, 30));
}

TEST(BackupValuesTest, each_kind_of_place_shows_its_title_and_detail)
{
    struct Row {
        const char* name;
        QString kind;
        std::map<QString, QString> settings;
        QString title;
        QString detail;
    };
    // Missing settings show as gaps or fallbacks. The FTP detail is user@host:port and folder, so
    // with no settings @: is left, and with all of them u@h:21 b. A missing tls reads as FTPS, 0
    // as plain FTP. WebDAV takes its title from the host in the address; when that can't be parsed
    // the title says Server and the detail still shows the stored text. An unknown kind is its own
    // title.
    const Row rows[] = {
        { "cloud_in_india", u"cloud"_s, { { u"region"_s, u"in"_s } }, u"Velkani Cloud \u00b7 India"_s,
            u"Sealed on this device; stored under a name not linked to your account"_s },
        { "cloud_without_region", u"cloud"_s, {}, u"Velkani Cloud \u00b7 Europe"_s,
            u"Sealed on this device; stored under a name not linked to your account"_s },
        { "ftp_without_settings", u"ftp"_s, {}, u"Server \u00b7 FTPS"_s, u"@:"_s },
        { "plain_ftp", u"ftp"_s,
            { { u"tls"_s, u"0"_s }, { u"host"_s, u"h"_s }, { u"user"_s, u"u"_s }, { u"port"_s, u"21"_s },
                { u"dir"_s, u"b"_s } },
            u"h \u00b7 FTP"_s, u"u@h:21 b"_s },
        { "sftp_with_only_a_host", u"sftp"_s, { { u"host"_s, u"nas"_s } }, u"nas \u00b7 SFTP"_s, u"@nas:"_s },
        { "webdav", u"webdav"_s, { { u"url"_s, u"https://dav.example.org/files"_s } },
            u"dav.example.org \u00b7 WebDAV"_s, u"https://dav.example.org/files"_s },
        { "webdav_unparsable", u"webdav"_s, { { u"url"_s, u"http://[::1"_s } }, u"Server \u00b7 WebDAV"_s,
            u"http://[::1"_s },
        { "s3_with_prefix", u"s3"_s, { { u"endpoint"_s, u"https://s3.x"_s }, { u"prefix"_s, u"team/"_s } },
            u"Bucket \u00b7 S3"_s, u"https://s3.x \u00b7 team/"_s },
        { "email", u"email"_s, { { u"to"_s, u"me@x"_s }, { u"host"_s, u"smtp.x"_s } }, u"Email \u00b7 me@x"_s,
            u"Through smtp.x \u00b7 up to 18 MB"_s },
        { "folder", u"folder"_s, { { u"path"_s, u"/home/a/b"_s } }, u"This device"_s, u"/home/a/b"_s },
        { "synced_folder_without_label", u"dropbox_folder"_s, {}, u"Synced folder"_s, QString() },
        { "drive", u"drive"_s, {}, u"Google Drive"_s,
            u"A \"Velkani Backups\" folder; Velkani sees only its own files"_s },
        { "icloud", u"icloud"_s, {}, u"iCloud Drive"_s, u"Files \u2192 iCloud Drive \u2192 Velkani"_s },
        { "other", u"tape"_s, {}, u"tape"_s, QString() },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const BackupPlace place { u"p1"_s, row.kind, true, row.settings };
        EXPECT_EQ(place.title(), row.title);
        EXPECT_EQ(place.detail(), row.detail);
    }
}

} // namespace
} // namespace velkani

namespace velkani {
namespace {

TEST(BackupNamesTest, names_are_judged_as_the_written_rule_reads_and_items_print_their_time_or_null)
{
    // The rule in its own words: "velkani-backup-", 12 or 14 digits, an
    // optional "-" and eight lower-case hex digits, ".velkani", nothing more.
    const std::regex rule("velkani-backup-([0-9]{12}|[0-9]{14})(-[0-9a-f]{8})?[.]velkani");
    // Two of these names fit the rule, the 12-digit one and the one ending in 0a1b2c3d. The others
    // miss it in one point, such as 13 or 15 digits, a capital V or seven hex digits.
    for (const QString& name : { u"velkani-backup-202601020304.velkani"_s,
             u"velkani-backup-20260102030405-0a1b2c3d.velkani"_s, u"velkani-backup-20260102030405-0A1B2C3D.velkani"_s,
             u"velkani-backup-2026010203040.velkani"_s, u"velkani-backup-20260102030405.velkani.part"_s,
             u"old/velkani-backup-20260102030405.velkani"_s, u"Velkani-backup-20260102030405.velkani"_s,
             u"velkani-backup-20260102030405-0a1b2c3.velkani"_s, u"velkani-backup-202601020304051.velkani"_s }) {
        SCOPED_TRACE(name.toStdString());
        // regex_match needs the whole name to fit, so .part at the end or a folder in front fails.
        // The expected value comes from the rule, so a new name needs none written beside it.
        EXPECT_EQ(BackupNames::isOurs(name), std::regex_match(name.toStdString(), rule));
    }
    const QString name = u"velkani-backup-20260102030405.velkani"_s;
    EXPECT_EQ((RemoteBackup { name, 12, std::nullopt, std::nullopt }).toString(),
        u"RemoteBackup(velkani-backup-20260102030405.velkani, 12, null)"_s);
    // A known time prints in UTC with milliseconds and a Z, where a missing one prints null.
    EXPECT_EQ((RemoteBackup { name, 0, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc()), std::nullopt })
                  .toString(),
        u"RemoteBackup(velkani-backup-20260102030405.velkani, 0, 2026-01-02T03:04:05.000Z)"_s);
}

} // namespace
} // namespace velkani
