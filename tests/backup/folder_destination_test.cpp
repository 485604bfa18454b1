// The folder place in a real folder: created by its check, listing only
// backup names newest first as an independent reading of the names does,
// byte-identical downloads, foreign files spared by delete, and an upload
// killed midway leaving no file under a backup name.

#include "app/backup/backup_names.h"
#include "app/backup/destinations/dest_folder.h"
#include "app/crypto/primitives/random.h"
#include "tests/support/await.h"
#include "tests/support/built_files.h"
#include "tests/support/python_oracle.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Runs the folder place against a temporary directory that the fixture makes for each test,
// waiting for every operation before the next step. Small helpers write files with chosen
// modification times, read them back whole and reduce a listing to names and sizes. Where
// leftovers matter the directory is read directly with QDir, because list() leaves out work files
// and foreign files. Two tests reach outside the directory: one changes HOME for a moment, the
// other starts a child process and kills it.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes, const QDateTime& modified)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    // The time is set after the bytes are closed, since a later flush would move it to now.
    // ReadWrite keeps the contents, whereas WriteOnly alone would empty the file.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// Fixed to UTC so that expected names do not depend on the time zone of the host.
QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// Keeps the order of the items, so comparing the result checks the sorting along with the
// contents.
std::vector<std::pair<QString, qint64>> namesAndSizes(const std::vector<RemoteBackup>& items)
{
    std::vector<std::pair<QString, qint64>> out;
    for (const RemoteBackup& item : items)
        out.emplace_back(item.name, item.size);
    return out;
}

class FolderDestinationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }
    // Two levels below the root, neither of them created by the fixture: a test either lets the
    // place make them or calls mkpath before writing there.
    QString folder() const { return m_root.path() + u"/nested/backups"_s; }
    QTemporaryDir m_root;
};

TEST_F(FolderDestinationTest, check_creates_the_folder_and_lists_backups_newest_first_as_an_independent_reader)
{
    FolderDestination place(folder(), u"folder"_s);
    test::await(place.check());
    ASSERT_TRUE(QDir(folder()).exists());
    // Hidden entries are included, so a trial file left behind by check() would show.
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

    // Three archives under their own times (two of them the same, ordered
    // by name), foreign files, a work file and an upper-case chain id.
    const QDateTime t1 = utc(2026, 3, 7, 9, 5, 3);
    const QDateTime t2 = utc(2026, 3, 8, 10, 0, 0);
    const QString first = BackupNames::make(t1);
    // The time is handed over in local form on purpose; the name must still come out in UTC, which
    // the oracle confirms from the milliseconds.
    const QString second = BackupNames::make(t2.toLocalTime(), u"0a1b2c3d"_s);
    // Twelve digits stop at the minute, here 10:00 on 8 March, the same moment as t2. Such a name
    // still counts as a backup.
    const QString twelve = u"velkani-backup-202603081000.velkani"_s;
    writeFile(folder() + u'/' + first, randomBytes(10), t1);
    writeFile(folder() + u'/' + second, randomBytes(20), t2);
    writeFile(folder() + u'/' + twelve, randomBytes(30), t2);
    // The foreign files are dated a day after the newest backup, so one that slipped through would
    // stand at the top of the list.
    for (const QString& foreign : { u"notes.txt"_s, u"velkani-backup-20260307090503-0A1B2C3D.velkani"_s,
             u"20260307090503-0a1b2c3d.vlkb"_s, u".velkani-backup-20260309000000.velkani.part"_s })
        writeFile(folder() + u'/' + foreign, "x", t2.addDays(1));

    const std::vector<RemoteBackup> listed = test::await(place.list());
    EXPECT_EQ(namesAndSizes(listed),
        (std::vector<std::pair<QString, qint64>> { { second, 20 }, { twelve, 30 }, { first, 10 } }));

    // Times cross to Python as milliseconds since the epoch, so the oracle forms the names without
    // relying on any text made here. A null chain asks for a name without a chain id.
    const test::OracleRun oracle = test::runPythonOracle(u"tests/backup/oracle/backup_names_oracle.py"_s,
        Json { { "folder", folder() },
            { "make",
                Json::array({ Json { { "ms", t1.toMSecsSinceEpoch() }, { "chain", nullptr } },
                    Json { { "ms", t2.toMSecsSinceEpoch() }, { "chain", "0a1b2c3d" } } }) } });
    ASSERT_EQ(oracle.exitCode, 0) << oracle.errors.toStdString();
    EXPECT_EQ(oracle.output["made"], (Json::array({ first, second })));
    Json listing = Json::array();
    for (const RemoteBackup& item : listed)
        listing.push_back(Json::array({ item.name, item.size }));
    EXPECT_EQ(listing, oracle.output["listing"]);
    // The oracle gives null for a name it cannot read a time from, and an empty optional becomes
    // null as well, so both readers must refuse the same names.
    for (const auto& [name, time] : oracle.output["times"].items()) {
        SCOPED_TRACE(name);
        const std::optional<QDateTime> ours = BackupNames::timeOf(qstr(name));
        EXPECT_EQ(ours ? Json(ours->toUTC().toString(u"yyyy-MM-dd'T'HH:mm:ss"_s)) : Json(), time);
        // The comparison above converts to UTC and would hide a time returned in another zone, so
        // the offset is checked separately.
        EXPECT_TRUE(!ours || ours->offsetFromUtc() == 0);
        EXPECT_EQ(BackupNames::isOurs(qstr(name)), !time.is_null());
    }

    // Without a modification time the name's time orders, then the name;
    // a foreign name sorts after every dated item.
    const std::vector<RemoteBackup> undated { { u"foreign"_s, 1, {}, {} }, { first, 1, {}, {} }, { twelve, 1, {}, {} },
        { second, 1, {}, {} } };
    EXPECT_EQ(namesAndSizes(BackupNames::newestFirst(undated)),
        (std::vector<std::pair<QString, qint64>> { { second, 1 }, { twelve, 1 }, { first, 1 }, { u"foreign"_s, 1 } }));
}

TEST_F(FolderDestinationTest, download_is_byte_identical_and_delete_spares_foreign_names)
{
    FolderDestination place(folder(), u"folder"_s);
    const QString source = m_root.path() + u"/archive.velkani"_s;
    // The size is 3145745 bytes, 17 more than three whole MiB, so a lost or padded tail would
    // change the result.
    const QByteArray bytes = randomBytes(3 * 1048576 + 17);
    writeFile(source, bytes, QDateTime::currentDateTimeUtc());
    const QString name = BackupNames::make(utc(2026, 1, 2, 3, 4, 5));
    std::vector<std::pair<qint64, qint64>> sent;
    test::await(place.upload(source, name, [&](qint64 done, qint64 total) { sent.emplace_back(done, total); }));
    ASSERT_FALSE(sent.empty());
    // Only the last report is fixed, with done equal to total; how many come before it is left
    // open.
    EXPECT_EQ(sent.back(), std::make_pair(bytes.size(), bytes.size()));

    const std::vector<RemoteBackup> listed = test::await(place.list());
    ASSERT_EQ(listed.size(), 1u);
    const QString fetched = m_root.path() + u"/fetched"_s;
    test::await(place.download(listed[0], fetched, {}));
    EXPECT_EQ(contentsOf(fetched), bytes);

    writeFile(folder() + u"/keep.velkani"_s, "mine", QDateTime::currentDateTimeUtc());
    // The extension fits but the name is not a backup's, so the delete ends without an error and
    // without touching the file.
    test::await(place.remove(RemoteBackup { u"keep.velkani"_s, 4, {}, {} }));
    test::await(place.remove(listed[0]));
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList { u"keep.velkani"_s });
    // Already gone: deleting it again is done.
    test::await(place.remove(listed[0]));
    try {
        test::await(place.download(listed[0], fetched, {}));
        ADD_FAILURE() << "a deleted backup downloaded";
    } catch (const BackupDestError& error) {
        EXPECT_EQ(error.code(), u"not_found"_s);
        EXPECT_EQ(error.message(), u"That backup is not in the folder any more."_s);
    }
}

TEST_F(FolderDestinationTest, a_missing_folder_lists_nothing_and_only_files_are_listed)
{
    FolderDestination place(folder(), u"folder"_s);
    EXPECT_TRUE(test::await(place.list()).empty());
    // Listing must not create the folder as a side effect; that is left to check().
    EXPECT_FALSE(QDir(folder()).exists());
    // A directory under a valid backup name passes the name rule, so only its type can keep it out
    // of the list.
    ASSERT_TRUE(QDir().mkpath(folder() + u'/' + BackupNames::make(utc(2026, 2, 2, 2, 2, 2))));
    EXPECT_TRUE(test::await(place.list()).empty());
}

TEST_F(FolderDestinationTest, a_full_drive_gives_the_space_sentence_and_leaves_no_part_file)
{
    // On Linux each write to this device fails with "no space left", which gives a full drive
    // without filling one.
    ASSERT_TRUE(QFile::exists(u"/dev/full"_s));
    const QString source = m_root.path() + u"/archive.velkani"_s;
    writeFile(source, randomBytes(2 * 1048576), QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QString name = BackupNames::make(utc(2026, 1, 2, 3, 4, 5));
    // Every write to the work file lands on a device that is always full.
    ASSERT_TRUE(QFile::link(u"/dev/full"_s, folder() + u"/."_s + name + u".part"_s));

    FolderDestination place(folder(), u"folder"_s);
    try {
        test::await(place.upload(source, name, {}));
        ADD_FAILURE() << "an upload into a full drive succeeded";
    } catch (const BackupDestError& error) {
        EXPECT_EQ(error.code(), u"space"_s);
        EXPECT_EQ(error.message(), u"There is not enough space in that folder\u2019s drive."_s);
    }
    // QDir lists links to device files only with the System flag; without it a work file left
    // behind would go unseen here.
    EXPECT_EQ(
        QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System), QStringList());
}

TEST_F(FolderDestinationTest, synced_folders_are_the_sync_clients_folders_that_exist_each_once)
{
    const QByteArray savedHome = qgetenv("HOME");
    const QString home = m_root.path() + u"/home"_s;
    ASSERT_TRUE(QDir().mkpath(home + u"/Dropbox"_s));
    qputenv("HOME", home.toUtf8());
    const std::vector<SyncedFolder> dropboxOnly = FolderDestination::syncedFolders();
    // OneDrive as a link to the same folder is the same place.
    ASSERT_TRUE(QFile::link(home + u"/Dropbox"_s, home + u"/OneDrive"_s));
    const std::vector<SyncedFolder> linked = FolderDestination::syncedFolders();
    // HOME is put back before the expectations, so later tests see the real one whatever the
    // results are.
    qputenv("HOME", savedHome);

    // Only Dropbox itself was created: the backup folder inside it is offered before it exists.
    EXPECT_EQ(dropboxOnly,
        (std::vector<SyncedFolder> { { u"dropbox_folder"_s, u"Dropbox"_s, home + u"/Dropbox/Velkani Backups"_s } }));
    // Both names now lead to one directory and a single entry remains, the OneDrive one, with its
    // path as the link spells it and not resolved to Dropbox.
    EXPECT_EQ(linked,
        (std::vector<SyncedFolder> { { u"onedrive_folder"_s, u"OneDrive"_s, home + u"/OneDrive/Velkani Backups"_s } }));
}

TEST_F(FolderDestinationTest, upload_killed_midway_leaves_no_file_under_a_backup_name)
{
    const QString source = m_root.path() + u"/archive.velkani"_s;
    // Eight MiB leave work to do after the first progress report, so that the kill can land inside
    // the copy.
    writeFile(source, randomBytes(8 * 1048576), QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QString name = BackupNames::make(utc(2026, 1, 2, 3, 4, 5));

    QProcess child;
    child.start(test::binaryPath(u"tests/backup/backup_upload_child"_s), { source, folder(), name });
    ASSERT_TRUE(child.waitForStarted());
    // The kill waits for the child's first report; any earlier and the upload might not have
    // begun.
    ASSERT_TRUE(child.waitForReadyRead(30000)) << "the child reached no progress report";
    ASSERT_EQ(child.readLine().trimmed(), QByteArray("progress"));
    // On Unix this is SIGKILL, which the child cannot catch, so none of its clean-up code runs.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(30000));

    FolderDestination place(folder(), u"folder"_s);
    EXPECT_TRUE(test::await(place.list()).empty());
    // A leftover work file is allowed, as long as its name is not one that would be taken for a
    // backup.
    for (const QString& entry : QDir(folder()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(BackupNames::isOurs(entry)) << entry.toStdString();

    // The next upload of the same name completes over what was left.
    test::await(place.upload(source, name, {}));
    // The whole contents are compared, so bytes left from the killed attempt must not survive in
    // the finished backup.
    EXPECT_EQ(contentsOf(folder() + u'/' + name), contentsOf(source));
}

} // namespace
} // namespace velkani
