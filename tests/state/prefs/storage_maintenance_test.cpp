// The storage sheet on the real encrypted database and the slot's folders:
// sizes per part, the quick check, compaction, and the sweeps of temporary
// files and downloaded updates by age on the manual clock.

#include "app/state/prefs/prefs_family.h"
#include "app/state/prefs/private_tmp.h"
#include "app/state/prefs/storage_maintenance.h"
#include "app/state/sweep_timer.h"
#include "tests/state/store_fixture.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <filesystem>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {
namespace {

// Drives the prefs calls for the storage sheet against real files in a slot's folders, each
// coroutine awaited to its end before the next step. The helpers lay down files whose age is
// reckoned on the process clock, find the slot's folders and pick one size out of a breakdown.
// What a call returns is then compared with the files left on disk and with the "db" log lines. A
// data root must be in place before the slot's folders are asked for, so the tests that look at
// the rootless case reset it only in their last steps.
class StorageMaintenanceTest : public test::StoreTest {
protected:
    // The base fixture is set up first. If the root is missing, the fatal failure here keeps the
    // test body from running at all.
    void SetUp() override
    {
        StoreTest::SetUp();
        VelkaniStorage::instance().init(false);
        ASSERT_TRUE(VelkaniStorage::instance().root());
    }

    // A file of `bytes` bytes at `path` (folders made), last modified `age` ago on the process clock.
    void write(const QString& path, qint64 bytes, std::chrono::minutes age = 0min)
    {
        // A failed ASSERT in this helper returns from write() only: the test is marked failed, but
        // the caller goes on.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(bytes, 'x')), bytes);
        // Written out first: a write at the close would stamp the real time.
        ASSERT_TRUE(file.flush());
        // setFileTime needs an open file, so the stamp is set before the destructor of QFile
        // closes it.
        ASSERT_TRUE(file.setFileTime(ago(age), QFileDevice::FileModificationTime));
    }
    QDateTime ago(std::chrono::minutes age) const
    {
        return QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs() - std::chrono::milliseconds(age).count());
    }
    // Dereferences the result without a check, so it may be called only while the data root is
    // set.
    static QString dir(QStringView kind) { return *VelkaniStorage::instance().dirFor(kind); }

    // Looks a size up by its label. A missing label fails the test without stopping it, and the -1
    // cannot be mistaken for an empty part, which is 0.
    qint64 part(const StorageMaintenance::Breakdown& parts, const QString& label)
    {
        for (const auto& [name, bytes] : parts) {
            if (name == label)
                return bytes;
        }
        ADD_FAILURE() << "no part " << label.toStdString();
        return -1;
    }
};

TEST_F(StorageMaintenanceTest, without_a_database_the_check_is_unavailable_and_compaction_fails)
{
    AppState& s = state();
    EXPECT_EQ(test::await(s.prefs().checkDatabase()), u"unavailable");
    EXPECT_FALSE(test::await(s.prefs().compactDatabase()));
    // A compaction that cannot run still logs its line, with both sizes 0.
    EXPECT_EQ(logged(u"db"_s, u"vacuum_fail"), (std::vector<std::string> { R"({"before":0,"after":0})" }));
    EXPECT_EQ(part(test::await(s.prefs().storageBreakdown()), u"Encrypted database"_s), 0);

    // Closed after opening: the files last opened are still measured.
    putPhrase();
    test::await(s.initStore());
    ASSERT_TRUE(s.messageStore().isOpen());
    EXPECT_EQ(test::await(s.prefs().checkDatabase()), u"ok");
    test::await(s.messageStore().close());
    EXPECT_EQ(test::await(s.prefs().checkDatabase()), u"unavailable");
    EXPECT_FALSE(test::await(s.prefs().compactDatabase()));
    qint64 files = 0;
    // The database is its main file plus the companions SQLite may keep beside it. QFileInfo gives
    // size 0 for a file that does not exist, so an absent companion adds nothing.
    for (const QString& suffix : { u""_s, u"-wal"_s, u"-shm"_s, u"-journal"_s })
        files += QFileInfo(dbPath() + suffix).size();
    EXPECT_GT(files, 0);
    EXPECT_EQ(part(test::await(s.prefs().storageBreakdown()), u"Encrypted database"_s), files);
}

TEST_F(StorageMaintenanceTest, compaction_of_an_emptied_database_shrinks_its_files_and_logs_both_sizes)
{
    putPhrase();
    AppState& s = state();
    test::await(s.initStore());
    ASSERT_TRUE(s.messageStore().isOpen());
    QList<Message> messages;
    // 1500 texts of 4000 characters make 6,000,000 characters, well over the 4,000,000 bytes
    // asserted below.
    for (int i = 0; i < 1500; ++i)
        messages.append(Message(u"m"_s + QString::number(i), true, QString(4000, u'x'), 1'000 + i));
    test::await(s.messageStore().seedAll({ Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s), messages) }));
    test::await(s.messageStore().deleteContact(u"c1"_s));
    // Measured after the deletion: the rows are gone but the files have kept their size, which is
    // the room compaction must give back.
    const qint64 before = test::await(s.messageStore().databaseBytes());
    ASSERT_GT(before, 4'000'000);

    int notified = 0;
    // Connected only now, so that changes from opening, seeding and deleting are not counted.
    QObject::connect(&s, &ChangeNotifier::changed, [&] { ++notified; });
    EXPECT_TRUE(test::await(s.prefs().compactDatabase()));
    const qint64 after = test::await(s.messageStore().databaseBytes());
    EXPECT_LT(after, before / 4);
    // The sizes differ from run to run, so the expected line is built from the two measurements.
    const Json expected { { "before", before }, { "after", after } };
    EXPECT_EQ(logged(u"db"_s, u"vacuum_ok"), std::vector<std::string> { expected.dump() });
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(test::await(s.prefs().checkDatabase()), u"ok");
}

TEST_F(StorageMaintenanceTest, each_part_counts_the_files_below_its_folder_but_nothing_behind_a_link)
{
    putPhrase();
    AppState& s = state();
    // Taken before any file is written, this baseline is subtracted from each folder's size below.
    test::await(s.initStore());
    // The store's opening may leave files of its own.
    const StorageMaintenance::Breakdown opened = test::await(s.prefs().storageBreakdown());
    write(dir(u"media") + u"/a.enc"_s, 1000);
    write(dir(u"media") + u"/nested/deeper/b.enc"_s, 234);
    write(dir(u"files") + u"/doc.enc"_s, 50);
    write(dir(u"profile") + u"/me.enc"_s, 7);
    write(dir(u"tmp") + u"/.hidden"_s, 3);
    // Outside the slot: reached through links only.
    write(m_home.path() + u"/outside/big.bin"_s, 100'000);
    // One link to a file and one to a folder. If they were followed, Media would grow by 101,234
    // instead of 1,234 and Files by 100,050 instead of 50.
    ASSERT_TRUE(QFile::link(m_home.path() + u"/outside/big.bin"_s, dir(u"media") + u"/link.enc"_s));
    ASSERT_TRUE(QFile::link(m_home.path() + u"/outside"_s, dir(u"files") + u"/linked"_s));

    const StorageMaintenance::Breakdown parts = test::await(s.prefs().storageBreakdown());
    std::vector<QString> labels;
    for (const auto& [label, bytes] : parts)
        labels.push_back(label);
    // The order is part of the contract here, because the checks below pick the parts by position.
    EXPECT_EQ(labels,
        (std::vector<QString> {
            u"Encrypted database"_s, u"Media"_s, u"Files"_s, u"Profile pictures"_s, u"Temporary"_s }));
    EXPECT_EQ(parts[0].second, test::await(s.messageStore().databaseBytes()));
    EXPECT_GT(parts[0].second, 0);
    EXPECT_EQ(parts[1].second - opened[1].second, 1234);
    EXPECT_EQ(parts[2].second - opened[2].second, 50);
    EXPECT_EQ(parts[3].second - opened[3].second, 7);
    EXPECT_EQ(parts[4].second - opened[4].second, 3);

    // No data root: the folders count nothing.
    VelkaniStorage::instance().reset();
    const StorageMaintenance::Breakdown rootless = test::await(s.prefs().storageBreakdown());
    for (size_t i = 1; i < rootless.size(); ++i)
        EXPECT_EQ(rootless[i].second, 0) << rootless[i].first.toStdString();
}

TEST_F(StorageMaintenanceTest, clearing_frees_temporary_entries_idle_an_hour_and_older_downloaded_updates)
{
    AppState& s = state();
    const QString tmp = dir(u"tmp");
    write(tmp + u"/59min.bin"_s, 100, 59min);
    write(tmp + u"/61min.bin"_s, 200, 61min);
    write(tmp + u"/60min.bin"_s, 400, 60min);
    write(tmp + u"/tree/inner.bin"_s, 800, 120min);
    const std::chrono::sys_time<std::chrono::milliseconds> treeTime { std::chrono::milliseconds(
        ago(120min).toMSecsSinceEpoch()) };
    // Creating inner.bin gave the folder itself the real time, so the folder is set back too,
    // after the file is written. The time goes through file_clock because last_write_time takes no
    // system time.
    std::filesystem::last_write_time((tmp + u"/tree"_s).toStdString(), std::chrono::file_clock::from_sys(treeTime));

    // Without an updates folder the count is the "tmp" sweep's.
    ASSERT_FALSE(QFileInfo::exists(StorageMaintenance::updatesFolder()));
    // 200 + 400 + 800: an entry of exactly 60 minutes already goes, the one of 59 stays, and the
    // tree goes as a whole with its folder.
    EXPECT_EQ(test::await(s.prefs().clearTemporary()), 1400);
    EXPECT_TRUE(QFileInfo::exists(tmp + u"/59min.bin"_s));
    EXPECT_FALSE(QFileInfo::exists(tmp + u"/61min.bin"_s));
    EXPECT_FALSE(QFileInfo::exists(tmp + u"/60min.bin"_s));
    EXPECT_FALSE(QFileInfo::exists(tmp + u"/tree"_s));
    EXPECT_EQ(logged(u"db"_s, u"tmp_sweep"), std::vector<std::string> { R"({"freed":1400})" });

    // Updates go only when modified before the hour; folders inside stay.
    const QString updates = StorageMaintenance::updatesFolder();
    write(updates + u"/old.pkg"_s, 5000, 61min);
    write(updates + u"/hour.pkg"_s, 60, 60min);
    write(updates + u"/new.pkg"_s, 70, 59min);
    write(updates + u"/kept/inner.pkg"_s, 90, 300min);
    // Only old.pkg counts. Unlike in "tmp", exactly 60 minutes is not yet old enough here, and
    // "tmp" adds nothing because the clock has not moved since its sweep.
    EXPECT_EQ(test::await(s.prefs().clearTemporary()), 5000);
    EXPECT_FALSE(QFileInfo::exists(updates + u"/old.pkg"_s));
    EXPECT_TRUE(QFileInfo::exists(updates + u"/hour.pkg"_s));
    EXPECT_TRUE(QFileInfo::exists(updates + u"/new.pkg"_s));
    EXPECT_TRUE(QFileInfo::exists(updates + u"/kept/inner.pkg"_s));
    EXPECT_TRUE(QFileInfo::exists(tmp + u"/59min.bin"_s));

    // Without a data root only the updates are swept.
    VelkaniStorage::instance().reset();
    // hour.pkg is now 62 minutes old and new.pkg 61, so both go. 59min.bin has also passed the
    // hour, yet its 100 bytes are missing from the sum.
    m_clock.advance(2min);
    EXPECT_EQ(test::await(s.prefs().clearTemporary()), 60 + 70);
}

TEST_F(StorageMaintenanceTest, the_private_temporary_folder_is_swept_of_idle_entries_at_start_and_hourly)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // Set before the folder is asked for, since its path is expected below this runtime directory.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    const std::optional<QString> folder = PrivateTmp::folder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, runtime.path() + u"/velkani-tmp"_s);
    // In Qt's permission flags 0x0070 is the group and 0x0007 is everyone else, so neither may
    // have any right.
    EXPECT_EQ((QFileInfo(*folder).permissions() & 0x0077).toInt(), 0);
    write(*folder + u"/export-59.txt"_s, 10, 59min);
    write(*folder + u"/export-61.txt"_s, 20, 61min);
    write(dir(u"tmp") + u"/copy-30.bin"_s, 30, 30min);

    SweepTimer sweeps;
    // Starting sweeps at once, without the clock moving: the entry of 61 minutes is gone and the
    // one of 59 is left for the next tick.
    sweeps.start([] {});
    EXPECT_TRUE(QFileInfo::exists(*folder + u"/export-59.txt"_s));
    EXPECT_FALSE(QFileInfo::exists(*folder + u"/export-61.txt"_s));
    // One period later the slot's own "tmp" has been swept as well, so a single timer serves both
    // folders.
    m_clock.advance(SweepTimer::kTmpPeriod);
    EXPECT_FALSE(QFileInfo::exists(*folder + u"/export-59.txt"_s));
    EXPECT_FALSE(QFileInfo::exists(dir(u"tmp") + u"/copy-30.bin"_s));
    sweeps.stop();
    // The variable belongs to the whole process and would otherwise name a directory that is
    // deleted with `runtime`.
    qunsetenv("XDG_RUNTIME_DIR");
}

} // namespace
} // namespace velkani
