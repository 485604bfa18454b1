// One backup run over the real encrypted database and file store to real
// places: folders, and e-mail places on python3-aiosmtpd (each mail read
// again with Python's email package). One base serves a folder and a mail,
// a base too large for mail sends one text-only archive to every mail place,
// an unchanged chain counts as reached, failures are caught per place with
// their sentences, a scheduled run that reaches nothing asks for a retry,
// another holder of the lock keeps the run out, and nothing stays in "tmp".

#include "app/backup/backup_chain.h"
#include "app/backup/backup_lock.h"
#include "app/backup/backup_names.h"
#include "app/backup/destinations/dest_email.h"
#include "app/state/backup/backup_family.h"
#include "app/state/own_account/own_account_family.h"
#include "tests/backup/smtp_test_server.h"
#include "tests/state/store_fixture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/python_oracle.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslConfiguration>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

const QString kRunPeer = u"aaaaaaaa-1111-4222-8333-444444444444"_s;
const QString kMailTo = u"vault@mail.test"_s;

// A test with a mail place calls serveMail() first, then builds its places, then hands them to
// booted(). mailPlace() copies the port the running server reports, so a place built earlier would
// hold a port nobody listens on.
class BackupRunTest : public test::StoreTest {
protected:
    // The default TLS configuration belongs to the whole process, so the test CA added by
    // serveMail() would stay trusted in later tests. A test that never served mail just gets the
    // same configuration set again.
    void TearDown() override
    {
        QSslConfiguration::setDefaultConfiguration(m_systemTls);
        test::StoreTest::TearDown();
    }

    // An onboarded account with one chat (a photo of `media` bytes when
    // positive) and `places` stored as the settings load finds them.
    AppState& booted(const std::vector<BackupPlace>& places, qsizetype media = 0)
    {
        // The settings are put and the chat is seeded through one state, then restart() gives the
        // one under test. That state has to read everything from storage, as after a real start of
        // the app, and carries nothing over in memory.
        putPhrase();
        put(u"velkani.account_id"_s, u"0b5e7c2a-1f3d-4e6a-9b8c-7d6e5f4a3b2c"_s);
        put(u"velkani.onboarded"_s, u"1"_s);
        put(u"velkani.backup_places"_s, BackupPlace::listToJson(places));
        test::await(state().initStore());
        VelkaniStorage::instance().init(false);
        QList<Message> messages { Message(u"m1"_s, false, u"hello"_s, m_clock.nowMs()) };
        if (media > 0) {
            const QString dir = *VelkaniStorage::instance().dirFor(u"media");
            QDir().mkpath(dir);
            QFile photo(dir + u"/photo.enc"_s);
            // The QFile is closed when this block ends, which flushes it, so the photo has its
            // full size on disk before a run reads it.
            EXPECT_TRUE(photo.open(QIODevice::WriteOnly) && photo.write(QByteArray(media, 'p')) == media);
            // One millisecond older than "m1" and prepended, so the list stays in time order.
            Message picture(u"m0"_s, false, u"pic"_s, m_clock.nowMs() - 1);
            picture.setMediaKind(MediaKind::file);
            picture.setMediaPath(photo.fileName());
            messages.prepend(picture);
        }
        test::await(state().messageStore().seedAll(
            { Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s, false, kRunPeer), messages) }));
        AppState& s = restart();
        test::await(s.loadSettings());
        // The conversations may still be loading once loadSettings() is done. Without this wait a
        // run could start on an account that is only half there.
        EXPECT_TRUE(test::waitUntil([&] { return s.values().dataReady && s.loadedConversations(); }));
        return s;
    }

    // Starts a STARTTLS server on this machine and makes its CA trusted. When the server cannot
    // start, the test is skipped or fails with the reason the server gave.
    void serveMail()
    {
        const QString problem = m_smtp.start(test::SmtpTestServer::Mode::starttls);
        if (!problem.isEmpty())
            VELKANI_SKIP_OR_FAIL(problem.toStdString());
        // Works on a copy of the system configuration, so m_systemTls stays as TearDown() needs
        // it. Qt sockets take the default configuration when they are created, so this has to
        // happen before a run opens its connection.
        QSslConfiguration withTestCa = m_systemTls;
        withTestCa.addCaCertificate(m_smtp.caCertificate());
        QSslConfiguration::setDefaultConfiguration(withTestCa);
    }
    // The password goes into its own setting, "velkani.backup_secret." plus the place's id, and is
    // not among the fields of the place. The id given here must therefore be the one the place is
    // stored with.
    BackupPlace mailPlace(const QString& id)
    {
        put(u"velkani.backup_secret."_s + id, QString::fromUtf16(test::SmtpTestServer::kPassword));
        return BackupPlace { id, u"email"_s, true,
            { { u"host"_s, u"127.0.0.1"_s }, { u"port"_s, QString::number(m_smtp.port()) }, { u"ssl"_s, u"0"_s },
                { u"user"_s, QString::fromUtf16(test::SmtpTestServer::kUser) }, { u"to"_s, kMailTo } } };
    }
    static BackupPlace folderPlace(const QString& id, const QString& path)
    {
        return BackupPlace { id, u"folder"_s, true, { { u"path"_s, path } } };
    }

    // Each mail's one attachment as Python read it: name, size, SHA-256.
    std::vector<Json> attachments() const
    {
        // Goes over every message event since the server started, so the result grows from run to
        // run and callers compare against an earlier count. Events of other kinds are passed over,
        // and each mail costs one Python process per call.
        std::vector<Json> out;
        for (const Json& event : m_smtp.events()) {
            if (event["event"] != "message")
                continue;
            const test::OracleRun read = test::runPythonOracle(
                u"tests/backup/oracle/mail_message_oracle.py"_s, Json { { "file", event["file"] }, { "at", nullptr } });
            EXPECT_EQ(read.exitCode, 0) << read.errors.toStdString();
            EXPECT_EQ(read.output["attachments"].size(), 1u);
            out.push_back(read.output["attachments"][0]);
        }
        return out;
    }
    static std::string sha256Of(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
    }
    // Sorted by name, so lists can be compared directly. A folder that does not exist gives an
    // empty list, the same as one with no files in it.
    static QStringList filesIn(const QString& path) { return QDir(path).entryList(QDir::Files, QDir::Name); }
    static QStringList tmpFiles() { return filesIn(*VelkaniStorage::instance().dirFor(u"tmp")); }
    // A place without a status gives a default PlaceStatus. Tests that mean "no status at all"
    // look at statuses().empty() or at the stored setting instead.
    static PlaceStatus statusOf(AppState& s, const QString& id)
    {
        const auto statuses = s.backup().statuses();
        const auto it = statuses.find(id);
        return it == statuses.end() ? PlaceStatus {} : it->second;
    }
    // Reads the error sentence from the stored setting, not from memory, to show that it was
    // saved. None comes back both for a place without a status and for a status without an error.
    std::optional<QString> storedStatus(const QString& id)
    {
        const auto statuses = PlaceStatus::mapFromJson(stored(u"velkani.backup_status"_s));
        const auto it = statuses.find(id);
        return it == statuses.end() ? std::nullopt : it->second.err;
    }

    // Copied when the fixture is constructed. GoogleTest builds a new fixture for each test, so
    // this is the configuration from before serveMail() changes it.
    const QSslConfiguration m_systemTls = QSslConfiguration::defaultConfiguration();
    test::SmtpTestServer m_smtp;
    QTemporaryDir m_folder;
    QTemporaryDir m_folder2;
};

// The 200000 byte photo keeps the base small enough for mail, so the mail place gets the very
// archive the folders get and no text-only one is made.
TEST_F(BackupRunTest, a_mail_and_a_folder_share_one_base_then_the_unchanged_chain_is_reached_with_nothing_sent)
{
    serveMail();
    AppState& s = booted({ mailPlace(u"pmail01"_s), folderPlace(u"pfold01"_s, m_folder.path()),
                             folderPlace(u"pfold02"_s, m_folder2.path()) },
        200000);
    std::vector<std::optional<double>> progress;
    // Records the progress at every change signal of the run. The entries are checked further
    // down, once the run is over.
    QObject::connect(&s, &AppState::changed, [&] { progress.push_back(s.backup().progress()); });

    // The manual clock moves only when a test moves it. The start time, the time in the archive's
    // name and the time of success can therefore be compared exactly, with no tolerance.
    const qint64 start = m_clock.nowMs();
    EXPECT_TRUE(test::await(s.backup().backupNow()));
    const QStringList atFolder = filesIn(m_folder.path());
    ASSERT_EQ(atFolder.size(), 1);
    // The folder's file name carries a chain id, while the mailed copy of the same bytes is named
    // from the start time alone. That is why the two are compared by hash and not by name.
    const std::optional<QString> chain = BackupChain::chainOf(atFolder[0]);
    ASSERT_TRUE(chain);
    const std::vector<Json> mails = attachments();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]["filename"], BackupNames::make(QDateTime::fromMSecsSinceEpoch(start)).toStdString())
        << "a whole archive carries no chain id";
    EXPECT_EQ(mails[0]["sha256"], sha256Of(m_folder.path() + u'/' + atFolder[0])) << "one base for both";
    EXPECT_EQ(count(u"backup"_s, u"export_ok"), 1u);
    // The chain state is opened with the key made from the account's phrase. The chain id in it
    // has to match the one in the file name, or the next run could not tell that this chain
    // continues here.
    EXPECT_EQ(
        test::await(BackupFamily::_readChainState(u"pfold01"_s, test::await(s.backup()._backupKeyFor(test::kPhrase))))
            ->chain,
        *chain);
    EXPECT_EQ(filesIn(m_folder2.path()), atFolder) << "the second folder starts a chain of the same id";
    for (const QString& id : { u"pmail01"_s, u"pfold01"_s, u"pfold02"_s }) {
        SCOPED_TRACE(id.toStdString());
        const PlaceStatus& status = statusOf(s, id);
        EXPECT_EQ(status.tried, start);
        EXPECT_EQ(status.ok, m_clock.nowMs());
        // Size is what was sent to the place. On this first run it is the full base for all three,
        // the mail place included.
        EXPECT_EQ(status.size, QFileInfo(m_folder.path() + u'/' + atFolder[0]).size());
        EXPECT_FALSE(status.err);
    }
    EXPECT_EQ(stored(u"velkani.backup_status"_s), PlaceStatus::mapToJson(s.backup().statuses()));
    EXPECT_EQ(stored(u"velkani.backup_run_at"_s), QString::number(start));
    EXPECT_EQ(s.backup().lastRunAt(), start);
    EXPECT_EQ(tmpFiles(), QStringList()) << "the run's archives are gone";
    EXPECT_FALSE(QFileInfo::exists(*VelkaniStorage::instance().root() + u"/backup.lock"_s));
    EXPECT_FALSE(s.backup().running());
    EXPECT_FALSE(s.backup().progress());
    EXPECT_FALSE(s.backup().stage());
    // Each upload moves within its third: 0 to 1/3, 1/3 to 2/3, 2/3 to 1.
    ASSERT_GE(progress.size(), 3u);
    // The run announces itself with 0 and ends with no progress at all. That last empty entry is
    // taken off, so every remaining one must hold a number.
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_FALSE(progress.back());
    progress.pop_back();
    std::vector<double> fractions;
    for (const std::optional<double>& p : progress) {
        ASSERT_TRUE(p);
        fractions.push_back(*p);
    }
    // Equal neighbours are allowed, since a change signal may come for something other than
    // progress, but the value must never step back.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    // With three places each finished upload has to land on its third. The comparison allows 1e-9
    // because 1/3 and 2/3 have no exact double.
    for (const double third : { 1.0 / 3, 2.0 / 3, 1.0 })
        EXPECT_TRUE(std::any_of(fractions.begin(), fractions.end(), [&](double f) {
            return std::abs(f - third) < 1e-9;
        })) << third;

    // Five minutes later a new archive would get a new name and a new success time, so a file sent
    // by mistake would show in the folder's list.
    m_clock.advance(std::chrono::minutes(5));
    EXPECT_TRUE(test::await(s.backup().backupNow()));
    EXPECT_EQ(filesIn(m_folder.path()), atFolder);
    // Nothing was sent, so the size is 0, yet the success time moves on: an unchanged chain still
    // counts as a backup reached now.
    EXPECT_EQ(statusOf(s, u"pfold01"_s).size, 0);
    EXPECT_EQ(statusOf(s, u"pfold01"_s).ok, m_clock.nowMs());
    // The count covers both runs, one mail from the first and one from this.
    EXPECT_EQ(attachments().size(), 2u) << "a mail place gets a whole archive every run";
    EXPECT_EQ(tmpFiles(), QStringList());
}

TEST_F(BackupRunTest, a_base_too_large_for_mail_sends_one_text_only_archive_to_every_mail_place)
{
    serveMail();
    // 17 MiB of photo make a base of 32 MiB; the base just under the mail
    // limit (16 MiB) goes as it is.
    struct Case {
        qsizetype media;
        bool textOnly;
    };
    // 17 MiB of photo is 17825792 bytes and already above the 16 MiB limit by itself. 15 MiB is
    // 15728640 bytes and leaves room for the rest of the archive.
    const Case cases[] = { { 17 * 1024 * 1024, true }, { 15 * 1024 * 1024, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.media);
        // Both cases use one mail server, so the mails add up: the first case goes from 0 to 2,
        // the second from 2 to 4. The last two entries are then the ones of the current case.
        const qsizetype mailsBefore = qsizetype(attachments().size());
        AppState& s = booted(
            { mailPlace(u"pmail01"_s), mailPlace(u"pmail02"_s), folderPlace(u"pfold01"_s, m_folder.path()) }, c.media);
        EXPECT_TRUE(test::await(s.backup().backupNow()));
        const QStringList atFolder = filesIn(m_folder.path());
        ASSERT_FALSE(atFolder.isEmpty());
        const QString base = m_folder.path() + u'/' + atFolder.last();
        // The limit itself still counts as fitting: only a base larger than kMaxBytes is replaced
        // by the text-only archive.
        EXPECT_EQ(QFileInfo(base).size() > EmailDestination::kMaxBytes, c.textOnly);
        std::vector<Json> mails = attachments();
        ASSERT_EQ(qsizetype(mails.size()), mailsBefore + 2);
        const Json& first = mails[mails.size() - 2];
        const Json& second = mails.back();
        EXPECT_EQ(first["sha256"], second["sha256"]) << "one archive for both mail places";
        if (c.textOnly) {
            // Below 1 MiB although the photo has 17, so the photo cannot be inside. The status
            // shows the size of the archive that was mailed, not that of the base at the folder.
            EXPECT_LT(first["size"].get<qint64>(), 1024 * 1024);
            EXPECT_EQ(statusOf(s, u"pmail01"_s).size, first["size"].get<qint64>());
        } else {
            EXPECT_EQ(first["sha256"], sha256Of(base));
        }
        EXPECT_EQ(tmpFiles(), QStringList());
        // The next case calls booted() again, so the database of this one is closed first. The
        // folder is emptied as well, so that the last file found there is the base of the case
        // being checked.
        test::await(s.messageStore().close());
        QDir(m_folder.path()).removeRecursively();
        QDir().mkpath(m_folder.path());
    }
}

TEST_F(BackupRunTest, failures_are_caught_per_place_and_a_scheduled_run_that_reaches_nothing_retries_in_an_hour)
{
    // A plain file stands where the path needs a folder, so "inside" can never be created below
    // it. This holds even when the tests run as root, which missing permissions would not stop.
    QFile blocker(m_folder2.path() + u"/not-a-folder"_s);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AppState& s = booted(
        { folderPlace(u"pbad001"_s, blocker.fileName() + u"/inside"_s), folderPlace(u"pstate1"_s, m_folder.path()) });
    // The chain state of the second place cannot be written.
    QDir().mkpath(*ChainStateFiles::_pathOf(u"pstate1"_s) + u".new"_s);

    // Two hours are 7200000 ms. The value is there only to see whether a run started by hand
    // changes it.
    test::await(s.backup()._setBackupRetry(std::chrono::hours(2)));
    const qint64 userRetry = m_clock.nowMs() + 7200000;
    EXPECT_FALSE(test::await(s.backup().backupNow()));
    const PlaceStatus bad = statusOf(s, u"pbad001"_s);
    EXPECT_TRUE(bad.err && !bad.err->isEmpty());
    EXPECT_NE(bad.code, u"error"_s) << "a destination's own failure keeps its code";
    // This failure does not come from the destination, so it has no code of its own: the status
    // gets the general code "error" and a sentence naming the type of the failure.
    EXPECT_EQ(statusOf(s, u"pstate1"_s).err, u"The backup did not go through (ChainStateWriteError)."_s);
    EXPECT_EQ(statusOf(s, u"pstate1"_s).code, u"error"_s);
    EXPECT_FALSE(statusOf(s, u"pstate1"_s).ok);
    EXPECT_EQ(storedStatus(u"pstate1"_s), statusOf(s, u"pstate1"_s).err);
    EXPECT_EQ(s.backup().retryAt(), userRetry) << "a run the user started leaves the retry alone";
    EXPECT_EQ(stored(u"velkani.backup_retry_at"_s), QString::number(userRetry));
    // The entries follow the order of the places. A destination's failure is logged with its code,
    // another one with its type, and neither entry holds the place's id or path.
    EXPECT_EQ(logged(u"backup"_s, u"place_fail"),
        (std::vector<std::string> { R"({"kind":"folder","code":")" + bad.code->toStdString() + R"("})",
            R"({"kind":"folder","e":"ChainStateWriteError"})" }));

    // The minute makes the two retries differ. Counted from the first run, the old retry stands at
    // 7200000 ms and the new one at 60000 + 3600000 = 3660000 ms, so a scheduled run replaces even
    // a later retry.
    m_clock.advance(std::chrono::minutes(1));
    EXPECT_FALSE(test::await(s.backup().backupNow(true)));
    const qint64 retry = m_clock.nowMs() + 3600000;
    EXPECT_EQ(s.backup().retryAt(), retry);
    EXPECT_EQ(stored(u"velkani.backup_retry_at"_s), QString::number(retry));
    EXPECT_EQ(tmpFiles(), QStringList());
    EXPECT_FALSE(s.backup().running());
}

TEST_F(BackupRunTest, a_lock_held_elsewhere_keeps_the_run_out_and_leaves_every_status)
{
    AppState& s = booted({ folderPlace(u"pfold01"_s, m_folder.path()), folderPlace(u"pfold02"_s, m_folder2.path()) });
    {
        // The lock is held by an object and given back when this block ends. It keeps the run out
        // even though both are in the same process.
        const std::optional<BackupLock> elsewhere = BackupLock::take(VelkaniStorage::instance().root());
        ASSERT_TRUE(elsewhere);
        EXPECT_FALSE(test::await(s.backup().backupNow()));
        EXPECT_EQ(count(u"backup"_s, u"busy_elsewhere"), 1u);
        // Being kept out is not a failure of the places, so no status is made in memory or in the
        // settings.
        EXPECT_TRUE(s.backup().statuses().empty());
        EXPECT_FALSE(stored(u"velkani.backup_status"_s));
    }
    EXPECT_FALSE(QFileInfo::exists(*VelkaniStorage::instance().root() + u"/backup.lock"_s));
    // The same call succeeds once the lock is free, so the earlier refusal came from the lock and
    // from nothing else in the setup.
    EXPECT_TRUE(test::await(s.backup().backupNow()));
}

TEST_F(BackupRunTest, a_state_shut_down_mid_run_still_deletes_its_archives_stores_statuses_and_releases_the_lock)
{
    serveMail();
    // The mail place comes first and the folder second, which the last check relies on. The 8 MiB
    // photo gives the upload enough to do for the wait below to meet it in progress.
    AppState& s = booted({ mailPlace(u"pmail01"_s), folderPlace(u"pfold01"_s, m_folder.path()) }, 8 * 1024 * 1024);
    const QString lock = *VelkaniStorage::instance().root() + u"/backup.lock"_s;
    // Not awaited, because the state has to be replaced while the run is still under way. The run
    // moves on whenever waitUntil() lets the event loop work.
    auto running = s.backup().backupNow();
    ASSERT_TRUE(test::waitUntil([&] { return s.backup().stage() && s.backup().stage()->startsWith(u"Sending"_s); }));
    EXPECT_TRUE(QFileInfo::exists(lock));
    restart();
    // The lock file's disappearance is taken as the end of the run. Statuses and archives are
    // checked right after it, so the run must finish with both before it gives up the lock. From
    // here on only the disk and the stored settings are read, as s belongs to the replaced state.
    ASSERT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(lock); }, std::chrono::seconds(60)));
    EXPECT_TRUE(stored(u"velkani.backup_status"_s));
    EXPECT_EQ(tmpFiles(), QStringList());
    EXPECT_EQ(filesIn(m_folder.path()), QStringList()) << "the places after the one in progress were not served";
}

TEST_F(BackupRunTest, the_decoy_of_the_duress_switch_backs_up_nothing)
{
    AppState& s = booted({ folderPlace(u"pfold01"_s, m_folder.path()) });
    ASSERT_EQ(test::await(s.ownAccount().setDuressSecret(u"seq:home0/1,1*2|home0/2,5*1"_s)), std::nullopt);
    // Awaiting this here would hang, since the switch waits on a clock that only this test moves.
    auto switching = s.ownAccount().switchDuress();
    // The switch's quiet alert waits on the clock; move it on until the decoy is up.
    for (int turn = 0; turn < 200 && !s.values().duressActive; ++turn) {
        // Each turn gives the event loop up to 50 ms to set its next timer before the clock moves
        // by 100 ms. After 200 turns, 20 seconds on the clock, the loop gives up and the assertion
        // below reports it.
        test::waitUntil([&] { return s.values().duressActive; }, std::chrono::milliseconds(50));
        m_clock.advance(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(s.values().duressActive);
    // The folder place was stored and reachable before the switch, so only the decoy can be the
    // reason that nothing is written.
    EXPECT_FALSE(test::await(s.backup().backupNow()));
    EXPECT_FALSE(s.backup().running());
    EXPECT_EQ(filesIn(m_folder.path()), QStringList());
    EXPECT_FALSE(stored(u"velkani.backup_status"_s));
}

// Phrase and place are set as in the other tests, but "velkani.onboarded" is not. The run has to
// stop before it leaves a file or a status.
TEST_F(BackupRunTest, a_state_that_has_not_finished_onboarding_runs_nothing)
{
    putPhrase();
    put(u"velkani.backup_places"_s, BackupPlace::listToJson({ folderPlace(u"pfold01"_s, m_folder.path()) }));
    test::await(state().loadSettings());
    EXPECT_FALSE(test::await(state().backup().backupNow()));
    EXPECT_TRUE(state().backup().statuses().empty());
    EXPECT_EQ(filesIn(m_folder.path()), QStringList());
}

} // namespace
} // namespace velkani
