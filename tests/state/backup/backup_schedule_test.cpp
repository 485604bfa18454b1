// The backup settings through the real settings load on the manual clock:
// the older version's settings moved over once, the weekly schedule (due at
// once without a last run, the next slot after a run, a later retry waited
// for, a due run started by the tick), the place operations with their
// secrets and chain state, and deleting one backup at a real folder place.

#include "app/backup/backup_chain.h"
#include "app/backup/backup_names.h"
#include "app/backup/destinations/dest_folder.h"
#include "app/state/backup/backup_family.h"
#include "tests/state/store_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <system_error>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

const QString kSchedulePeer = u"bbbbbbbb-1111-4222-8333-444444444444"_s;

class BackupScheduleTest : public test::StoreTest {
protected:
    // Settings that a test puts before this call are found by the load of the restarted state.
    // That is how the migration tests hand over the older version's values.
    AppState& booted()
    {
        putPhrase();
        put(u"velkani.account_id"_s, u"0b5e7c2a-1f3d-4e6a-9b8c-7d6e5f4a3b2c"_s);
        put(u"velkani.onboarded"_s, u"1"_s);
        test::await(state().initStore());
        VelkaniStorage::instance().init(false);
        test::await(state().messageStore().seedAll({ Conversation(
            Contact(u"c1"_s, u"Ana"_s, u"ana"_s, false, kSchedulePeer), { Message(u"m1"_s, false, u"hi"_s, 1) }) }));
        AppState& s = restart();
        test::await(s.loadSettings());
        EXPECT_TRUE(test::waitUntil([&] { return s.values().dataReady && s.loadedConversations(); }));
        return s;
    }
    // Turns a time into milliseconds, so that it can be compared with the clock and with the
    // stored retry. No time stays no time.
    static std::optional<qint64> msOf(const std::optional<QDateTime>& time)
    {
        return time ? std::optional<qint64>(time->toMSecsSinceEpoch()) : std::nullopt;
    }
    static QStringList filesIn(const QString& path) { return QDir(path).entryList(QDir::Files, QDir::Name); }
    // One byte is enough, because the deletion picks files by name and does not need a readable
    // archive.
    void placeFile(const QString& name) const
    {
        QFile file(m_folder.path() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    QTemporaryDir m_folder;
};

// The older version's settings and what should become of them. A target or folder of none leaves
// that key unset, and kind is looked at only when the old switch is on.
struct Migration {
    std::optional<QString> target;
    std::optional<QString> folder;
    bool on;
    QString kind;
};

class MigrationTest : public BackupScheduleTest {
protected:
    // Puts the old settings, then lets booted() load them, which is when they are moved. The
    // caller's kind decides which field of the new place is checked.
    void migrates(const Migration& c)
    {
        if (c.on)
            put(u"velkani.relay_backup"_s, u"1"_s);
        if (c.target)
            put(u"velkani.backup_target"_s, *c.target);
        if (c.folder)
            put(u"velkani.backup_folder"_s, *c.folder);
        // Put in every case, also when the switch was off, so that the removal of this key is
        // checked on both paths.
        put(u"velkani.last_relay_backup"_s, u"1700000000000"_s);
        AppState& s = booted();
        const std::vector<BackupPlace> places = s.backup().places();
        for (const char* old :
            { "velkani.relay_backup", "velkani.last_relay_backup", "velkani.backup_target", "velkani.backup_folder" })
            EXPECT_FALSE(stored(QString::fromLatin1(old))) << old;
        // With the old switch off no place is made, but the default plan is still saved. The timer
        // stays off and nothing is logged as moved.
        if (!c.on) {
            EXPECT_TRUE(places.empty());
            EXPECT_EQ(stored(u"velkani.backup_plan"_s), QString::fromStdString(BackupPlan {}.toJson().dump()));
            EXPECT_FALSE(s.backup().scheduleArmed());
            EXPECT_EQ(count(u"backup"_s, u"migrated"), 0u);
            return;
        }
        ASSERT_EQ(places.size(), 1u);
        EXPECT_EQ(places[0].kind, c.kind);
        EXPECT_TRUE(places[0].on);
        // An id is "p" followed by six more characters.
        EXPECT_TRUE(places[0].id.startsWith(u'p') && places[0].id.size() == 7);
        if (c.kind == u"folder")
            EXPECT_EQ(places[0].s(u"path"_s), c.folder);
        else
            EXPECT_EQ(places[0].s(u"region"_s), s.backup().defaultCloudRegion());
        const BackupPlan plan = s.backup().plan();
        EXPECT_EQ(plan.freq, BackupFrequency::weekly);
        // Qt counts weekdays from Monday as 1, so 7 is Sunday. The moved plan runs on Sundays at
        // 02:00.
        EXPECT_EQ(plan.weekday, 7);
        EXPECT_EQ(plan.hour, 2);
        EXPECT_EQ(plan.minute, 0);
        EXPECT_EQ(stored(u"velkani.backup_plan"_s), QString::fromStdString(plan.toJson().dump()));
        EXPECT_EQ(logged(u"backup"_s, u"migrated"),
            std::vector<std::string> { R"({"to":")" + c.kind.toStdString() + R"("})" });
        EXPECT_TRUE(s.backup().scheduleArmed());
        // Loaded again, nothing moves twice.
        AppState& again = restart();
        test::await(again.loadSettings());
        // The old keys were removed by the first load, so the second has nothing left to move and
        // the list still holds one place.
        EXPECT_EQ(again.backup().places().size(), 1u);
    }
};

TEST_F(MigrationTest, the_old_device_folder_becomes_a_folder_place)
{
    migrates({ u"device"_s, u"/home/u/Backups"_s, true, u"folder"_s });
}

TEST_F(MigrationTest, the_old_switch_without_a_folder_becomes_a_cloud_place_in_the_default_region)
{
    migrates({ u"device"_s, u""_s, true, u"cloud"_s });
}

TEST_F(MigrationTest, a_fresh_install_saves_the_default_plan_and_runs_no_timer)
{
    // Only the old time of the last backup is stored here. It alone must not count as a backup
    // that was switched on.
    migrates({ std::nullopt, std::nullopt, false, QString() });
}

TEST_F(BackupScheduleTest, a_weekly_plan_is_due_at_once_then_at_the_next_slot_and_waits_for_a_later_retry)
{
    AppState& s = booted();
    EXPECT_FALSE(s.backup().nextBackupAt()) << "no place";
    // A next backup needs both a place and a plan that is not off. With the place added and the
    // plan still at its default there is none, and the timer does not run.
    const BackupPlace place
        = test::await(s.backup().addBackupPlace(u"folder"_s, { { u"path"_s, m_folder.path() } }, std::nullopt));
    EXPECT_FALSE(s.backup().nextBackupAt()) << "plan off";
    EXPECT_FALSE(s.backup().scheduleArmed());

    // Only the frequency changes. Weekday and time stay at the defaults, which the checks below
    // find to be Sunday at 02:00.
    BackupPlan weekly = BackupPlan {}.copyWith({ .freq = BackupFrequency::weekly });
    test::await(s.backup().setBackupPlan(weekly));
    EXPECT_TRUE(s.backup().scheduleArmed());
    EXPECT_EQ(msOf(s.backup().nextBackupAt()), m_clock.nowMs()) << "no last run: due now";

    // The first tick starts the due run.
    m_clock.advance(std::chrono::seconds(60));
    // Both parts are needed: the file can be there while the run is still finishing, and "not
    // running" is also true before the run has begun.
    ASSERT_TRUE(test::waitUntil([&] { return !filesIn(m_folder.path()).isEmpty() && !s.backup().running(); }));
    EXPECT_EQ(count(u"backup"_s, u"due"), 1u);
    const QDateTime now = m_clock.nowLocal();
    const std::optional<QDateTime> next = s.backup().nextBackupAt();
    ASSERT_TRUE(next);
    // The expected slot is worked out from the plan with the time of the run just made, so a
    // finished run moves the schedule on and the place is no longer due at once.
    EXPECT_EQ(next, weekly.nextRun(now, QDateTime::fromMSecsSinceEpoch(*s.backup().lastRunAt())));
    EXPECT_GT(*next, now);
    EXPECT_EQ(next->date().dayOfWeek(), 7);
    EXPECT_EQ(next->time(), QTime(2, 0));

    // Before its slot nothing is due; a retry later than the slot is waited for.
    s.backup()._backupTickNow();
    EXPECT_EQ(count(u"backup"_s, u"due"), 1u);
    // Eight days are longer than the week between two slots, so this retry is later than the next
    // slot wherever the clock stands. Taking the retry away also removes its stored key and brings
    // the slot back unchanged.
    test::await(s.backup()._setBackupRetry(std::chrono::hours(24 * 8)));
    EXPECT_EQ(msOf(s.backup().nextBackupAt()), s.backup().retryAt());
    EXPECT_EQ(stored(u"velkani.backup_retry_at"_s), QString::number(*s.backup().retryAt()));
    test::await(s.backup()._setBackupRetry(std::nullopt));
    EXPECT_FALSE(stored(u"velkani.backup_retry_at"_s));
    EXPECT_EQ(s.backup().nextBackupAt(), next);

    // The slot's run starts within one tick of it.
    m_clock.set(std::chrono::milliseconds(next->toMSecsSinceEpoch() + 60000));
    // Checked without waiting: the tick has to fire while the clock is being set, one minute after
    // the slot.
    EXPECT_EQ(count(u"backup"_s, u"due"), 2u);
    ASSERT_TRUE(test::waitUntil([&] { return !s.backup().running(); }));
    EXPECT_GE(s.backup().lastRunAt(), next->toMSecsSinceEpoch());

    // The plan is still weekly, but without a place that is on there is nothing to schedule, so
    // the timer stops too.
    test::await(s.backup().setBackupPlaceOn(place.id, false));
    EXPECT_FALSE(s.backup().scheduleArmed());
    EXPECT_FALSE(s.backup().nextBackupAt());
}

TEST_F(BackupScheduleTest, removing_a_place_forgets_its_secret_status_and_chain_state)
{
    AppState& s = booted();
    // A folder has no use for a secret, but one given is stored under the place's id whatever the
    // kind. That lets this test check the secret's removal without a server.
    const BackupPlace kept
        = test::await(s.backup().addBackupPlace(u"folder"_s, { { u"path"_s, m_folder.path() } }, u"s3cret"_s));
    EXPECT_EQ(stored(u"velkani.backup_secret."_s + kept.id), u"s3cret"_s);
    // The run creates the status and the chain state; without it the checks after the removal
    // would pass on things that never existed.
    EXPECT_TRUE(test::await(s.backup().backupNow()));
    const QString statePath = *ChainStateFiles::_pathOf(kept.id);
    EXPECT_TRUE(QFile::exists(statePath));
    EXPECT_EQ(logged(u"backup"_s, u"place_added"), std::vector<std::string> { R"({"kind":"folder"})" });

    test::await(s.backup().removeBackupPlace(kept.id));
    EXPECT_TRUE(s.backup().places().empty());
    // The emptied list and the emptied statuses are written back as "[]" and "{}", while the
    // secret's key is deleted altogether.
    EXPECT_EQ(stored(u"velkani.backup_places"_s), u"[]"_s);
    EXPECT_FALSE(stored(u"velkani.backup_secret."_s + kept.id));
    EXPECT_FALSE(QFile::exists(statePath));
    EXPECT_TRUE(s.backup().statuses().empty());
    EXPECT_EQ(stored(u"velkani.backup_status"_s), u"{}"_s);
    EXPECT_EQ(filesIn(m_folder.path()).size(), 1) << "backups at the place stay";
    EXPECT_EQ(logged(u"backup"_s, u"place_removed"), std::vector<std::string> { R"({"kind":"folder"})" });
}

TEST_F(BackupScheduleTest, deleting_a_whole_archive_removes_one_file_and_a_chain_member_its_whole_chain)
{
    // A fixed time in UTC, with each name at least a minute after the one before. The names differ
    // and sort by time, so the lists below can be written in the order of creation.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1792666012000, QTimeZone::utc());
    const QString whole = BackupNames::make(at);
    const QString otherWhole = BackupNames::make(at.addSecs(60));
    const QString a0 = BackupNames::make(at.addSecs(120), u"0a0a0a0a"_s);
    const QString a1 = BackupNames::make(at.addSecs(180), u"0a0a0a0a"_s);
    const QString a2 = BackupNames::make(at.addSecs(240), u"0a0a0a0a"_s);
    const QString b0 = BackupNames::make(at.addSecs(300), u"0b0b0b0b"_s);
    for (const QString& name : { whole, otherWhole, a0, a1, a2, b0 })
        placeFile(name);
    const auto folder = std::make_shared<FolderDestination>(m_folder.path(), u"folder"_s);

    // The name alone decides what is deleted. The size of 1 and the two empty fields are only
    // there to fill the entry.
    test::await(BackupFamily::deleteBackupIn(folder, RemoteBackup { whole, 1, std::nullopt, std::nullopt }));
    EXPECT_EQ(filesIn(m_folder.path()), (QStringList { otherWhole, a0, a1, a2, b0 }));
    // The member in the middle is named, and the ones before and after it go as well, as all three
    // share the id 0a0a0a0a. Of six files the first deletion leaves five and this one two; the
    // other chain stays.
    test::await(BackupFamily::deleteBackupIn(folder, RemoteBackup { a1, 1, std::nullopt, std::nullopt }));
    EXPECT_EQ(filesIn(m_folder.path()), (QStringList { otherWhole, b0 }));
}

// A place whose check fails with something other than a destination error.
class BrokenCheck : public FolderDestination {
public:
    using FolderDestination::FolderDestination;
    QCoro::Task<> check() override
    {
        throw std::system_error(std::make_error_code(std::errc::io_error));
        // Never reached, but it makes this function a coroutine. The exception then travels in the
        // task and appears where check() is awaited, as a real failure during a check would.
        co_return;
    }
};

TEST_F(BackupScheduleTest, a_check_gives_none_the_place_sentence_or_the_failure_type)
{
    const auto good = std::make_shared<FolderDestination>(m_folder.path(), u"folder"_s);
    EXPECT_EQ(test::await(BackupFamily::checkBackupPlace(good)), std::nullopt);
    QFile blocker(m_folder.path() + u"/file"_s);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path leads through a plain file, so the folder cannot be made. This is an error the
    // destination knows, and its own sentence is expected instead of the general one.
    const auto blocked = std::make_shared<FolderDestination>(blocker.fileName() + u"/in"_s, u"folder"_s);
    const std::optional<QString> refused = test::await(BackupFamily::checkBackupPlace(blocked));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->startsWith(u"That did not work"_s));
    const auto broken = std::make_shared<BrokenCheck>(m_folder.path(), u"folder"_s);
    // An unknown failure is named by its type without the namespace: std::system_error becomes
    // "system_error".
    EXPECT_EQ(test::await(BackupFamily::checkBackupPlace(broken)), u"That did not work (system_error)."_s);
}

} // namespace
} // namespace velkani
