// The SFTP place against OpenSSH's sshd started on loopback: the host key's
// fingerprint as ssh-keygen lists it and the judgement made of it before
// any credential goes out; password and key log-ins; a backup going round
// through a ".part" file and a rename; the folder rules; and the failures a
// user meets, each closing its connection.

#include "app/backup/backup_names.h"
#include "app/backup/destination_for.h"
#include "app/backup/destinations/dest_sftp.h"
#include "app/crypto/primitives/random.h"
#include "app/util/json.h"
#include "tests/backup/dest_failure.h"
#include "tests/backup/server_tools.h"
#include "tests/backup/ssh_test_server.h"
#include "tests/support/await.h"
#include "tests/support/closed_port.h"
#include "tests/support/manual_clock.h"
#include "tests/support/prerequisite.h"
#include "tests/support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <string_view>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

const QString kNotAccepted = u"The server\u2019s identity was not accepted, so nothing was sent."_s;
const QString kChanged = u"The server\u2019s identity changed since you added it. If you did not change the server, "
                         u"someone may be in the way; remove it and add it again only if you trust it."_s;
const QString kAuthRefused = u"Your server did not accept the user name, password or key."_s;

// The sockets this process holds open; threads and their wake-up
// descriptors do not count.
int openSockets()
{
    int sockets = 0;
    for (const QString& entry : QDir(u"/proc/self/fd"_s).entryList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        // readlink writes no terminator; the zeroed buffer and the byte held back supply one. A
        // long target is cut, which does not matter because only its start is compared.
        char target[64] = {};
        const QByteArray path = (u"/proc/self/fd/"_s + entry).toLatin1();
        // On Linux a socket's entry points to "socket:[number]". An entry whose descriptor was
        // closed since the listing, such as the one used to list the folder, fails here and is not
        // counted.
        if (::readlink(path.constData(), target, sizeof target - 1) > 0
            && std::string_view(target).starts_with("socket:"))
            ++sockets;
    }
    return sockets;
}

// Each test gets its own server and local folder, so log lines and uploaded files come from that
// test alone.
class SftpDestinationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString problem = m_server.start();
        if (!problem.isEmpty())
            VELKANI_SKIP_OR_FAIL(problem.toStdString());
        // Throws away what the server logged while starting, so the tests read only lines they
        // caused.
        m_server.takeLog();
    }

    // The server's fingerprint as the Part's text: the key type of the
    // public line and ssh-keygen's MD5 listing.
    QString expectedFingerprint() const
    {
        // The public line starts with the key type, so "ssh-ed25519 AAAA" gives "ssh-ed25519", and
        // the MD5 listing follows after one blank.
        return m_server.hostKeyLine().section(u' ', 0, 0) + u' ' + m_server.hostKeyMd5();
    }

    // The pin has three cases. Left out, it becomes the server's real fingerprint and the log-in
    // needs no question; an empty QString means nothing is pinned yet; any other text is compared
    // as given. Port 0 stands for the running server's port.
    std::unique_ptr<BackupDestination> place(std::optional<QString> secret, const QString& folder = u"backups"_s,
        std::optional<QString> pin = std::nullopt, HostKeyPrompt prompt = {}, int port = 0)
    {
        std::map<QString, QString> settings { { u"host"_s, u"127.0.0.1"_s },
            { u"port"_s, QString::number(port ? port : m_server.port()) }, { u"user"_s, m_server.user() },
            { u"dir"_s, folder }, { u"hostkey"_s, pin.value_or(expectedFingerprint()) } };
        return destinationFor(
            BackupPlace { u"p1"_s, u"sftp"_s, true, settings }, std::nullopt, std::move(prompt), std::move(secret));
    }

    // The password is put into the JSON text unescaped, so it must not contain a quote or a
    // backslash.
    QString passwordSecret() const
    {
        return uR"({"pw":"%1"})"_s.arg(QString::fromUtf16(test::SshTestServer::kPassword));
    }

    // The JSON library does the escaping here, because a private key's text has line breaks. The
    // "pass" entry is left out altogether when there is no passphrase.
    QString keySecret(test::SshTestServer::ClientKey key, std::optional<QString> passphrase = std::nullopt) const
    {
        Json secret { { "key", m_server.clientKey(key).toStdString() } };
        if (passphrase)
            secret["pass"] = passphrase->toStdString();
        return QString::fromStdString(secret.dump());
    }

    // The same path is used each time, so a later call in one test replaces the bytes of the
    // earlier one.
    QString localFile(const QByteArray& bytes)
    {
        const QString path = m_files.path() + u"/archive"_s;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // A fixed time gives a valid backup name that is the same throughout a test, which the paths
    // and log lines below are built from.
    const QString m_name = BackupNames::make(QDateTime(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::utc()));
    test::SshTestServer m_server;
    QTemporaryDir m_files;
};

TEST_F(SftpDestinationTest, the_fingerprint_is_the_key_type_and_the_md5_listing_of_ssh_keygen)
{
    std::vector<QString> asked;
    const HostKeyPrompt yes = [&asked](QString fingerprint) -> QCoro::Task<bool> {
        asked.push_back(fingerprint);
        co_return true;
    };
    // The empty pin is what makes the place ask; with the default one the prompt would not be
    // needed.
    const auto sftp = place(passwordSecret(), u"backups"_s, QString(), yes);
    test::await(sftp->check());
    // One connection asks one question, and the text shown to the user is the very text that would
    // be pinned.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front(), expectedFingerprint());
    // An MD5 digest has 16 bytes: fifteen pairs with a colon and a last one without.
    EXPECT_TRUE(
        QRegularExpression(u"^ssh-ed25519 MD5:([0-9a-f]{2}:){15}[0-9a-f]{2}$"_s).match(asked.front()).hasMatch())
        << asked.front().toStdString();
    EXPECT_TRUE(QDir(m_server.rootPath() + u"/backups"_s).exists());

    // Works on a digest that is already made, here with bytes below 16 to show that leading zeros
    // stay: 0a and 00, not a and 0.
    EXPECT_EQ(SftpDestination::fingerprintOf(u"ssh-rsa"_s, QByteArray::fromHex("0aff00102030405060708090a0b0c0d0")),
        u"ssh-rsa MD5:0a:ff:00:10:20:30:40:50:60:70:80:90:a0:b0:c0:d0"_s);
}

TEST_F(SftpDestinationTest, a_host_key_nobody_accepted_sends_no_credential_and_writes_nothing)
{
    const HostKeyPrompt no = [](QString) -> QCoro::Task<bool> { co_return false; };
    const HostKeyPrompt yes = [](QString) -> QCoro::Task<bool> { co_return true; };
    QString changed = expectedFingerprint();
    // Changes only the last hex digit, to 0 or, if it is 0 already, to 1, so the pin differs from
    // the real one whatever key the server has.
    changed[changed.size() - 1] = changed.back() == u'0' ? u'1' : u'0';
    struct Row {
        const char* name;
        QString pin;
        HostKeyPrompt prompt;
        // Empty when the upload goes through.
        QString sentence;
    };
    // The third row has a prompt that would say yes and still fails: a pin that does not match is
    // refused, and consent cannot override it. The last row has no prompt at all, because an equal
    // pin needs none.
    const Row rows[] = {
        { "nothing_pinned_no_question", QString(), {}, kNotAccepted },
        { "question_answered_no", QString(), no, kNotAccepted },
        { "pin_with_one_digit_changed", changed, yes, kChanged },
        { "question_answered_yes", QString(), yes, QString() },
        { "pin_equal", expectedFingerprint(), {}, QString() },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A folder for each row, so that finding it missing says something about this row and not
        // about an earlier one.
        const QString folder = QString::fromLatin1(row.name);
        const auto sftp = place(passwordSecret(), folder, row.pin, row.prompt);
        const auto failure = test::destFailureOf(sftp->upload(localFile("backup"), m_name, {}));
        // Emptied in each round, so a "password for" line from a row that logged in cannot be
        // taken for this one's.
        const QString log = m_server.takeLog();
        // The server saw the connection, and a log-in only once the key passed.
        EXPECT_TRUE(log.contains(u"Connection from 127.0.0.1"_s)) << log.toStdString();
        if (row.sentence.isEmpty()) {
            EXPECT_FALSE(failure.has_value()) << failure->message().toStdString();
            EXPECT_EQ(test::readBytes(m_server.rootPath() + u'/' + folder + u'/' + m_name), "backup");
            continue;
        }
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->code(), u"host_key"_s);
        EXPECT_EQ(failure->message(), row.sentence);
        // sshd names the method in its line for an accepted or a failed password, so the absence
        // of both shows that none was sent.
        EXPECT_FALSE(log.contains(u"password for"_s)) << log.toStdString();
        EXPECT_FALSE(QFile::exists(m_server.rootPath() + u'/' + folder));
    }
}

TEST_F(SftpDestinationTest, the_login_limit_runs_while_the_host_key_question_waits_for_an_answer)
{
    test::ManualClock clock;
    // Nobody answers; once the question is up, the process clock passes
    // the login limit.
    const HostKeyPrompt unanswered = [&clock](QString) -> QCoro::Task<bool> {
        // Deferred to the event loop, so the clock jumps only after this coroutine has suspended
        // on its sleep and the log-in is really waiting for the answer.
        QTimer::singleShot(0, [&clock] { clock.advance(std::chrono::seconds(31)); });
        // This sleep uses a real timer that the manual clock does not move. The test ends quickly
        // only because the login limit breaks off the wait.
        co_await QCoro::sleepFor(std::chrono::hours(1));
        co_return true;
    };
    const auto sftp = place(passwordSecret(), u"late"_s, QString(), unanswered);
    const auto failure = test::destFailureOf(sftp->check());
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code(), u"network"_s);
    EXPECT_EQ(failure->message(), u"Your server did not answer in time."_s);
    // The limit ran out before the key was accepted, so no password may have gone out and no
    // folder may have been made.
    EXPECT_FALSE(m_server.takeLog().contains(u"password for"_s));
    EXPECT_FALSE(QFile::exists(m_server.rootPath() + u"/late"_s));
}

TEST_F(SftpDestinationTest, password_and_keys_log_in_and_a_refused_credential_reads_as_auth)
{
    using Key = test::SshTestServer::ClientKey;
    const QString passphrase = QString::fromUtf16(test::SshTestServer::kPassphrase);
    struct Row {
        const char* name;
        QString secret;
        bool needsPasswords;
        // Empty when the log-in goes through.
        QString code;
        QString sentence;
    };
    // A secret that is not JSON is used as the password itself. In the row with two credentials
    // the key is dumped with its own quotes, so %1 stands bare while %2 is quoted. A wrong
    // passphrase is expected as "network" with the error's name, not as "auth": the key cannot be
    // opened, so the server never gets to refuse it.
    const Row rows[] = {
        { "password", passwordSecret(), true, QString(), QString() },
        { "plain_text_secret_is_the_password", QString::fromUtf16(test::SshTestServer::kPassword), true, QString(),
            QString() },
        { "key", keySecret(Key::plain), false, QString(), QString() },
        { "key_with_passphrase", keySecret(Key::sealed, passphrase), false, QString(), QString() },
        { "unknown_key_then_password",
            uR"({"key":%1,"pw":"%2"})"_s.arg(
                QString::fromStdString(Json(m_server.clientKey(Key::foreign).toStdString()).dump()),
                QString::fromUtf16(test::SshTestServer::kPassword)),
            true, QString(), QString() },
        { "wrong_password", uR"({"pw":"not it"})"_s, true, u"auth"_s, kAuthRefused },
        { "unknown_key", keySecret(Key::foreign), false, u"auth"_s, kAuthRefused },
        { "wrong_passphrase", keySecret(Key::sealed, u"not it"_s), false, u"network"_s,
            u"The connection to your server failed (SshKeyError)."_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Reported as a failure, but the loop goes on, so the key rows are still checked when
        // password log-ins are not possible.
        if (row.needsPasswords && !m_server.servesPasswords()) {
            ADD_FAILURE() << "password log-ins need the test to run as root";
            continue;
        }
        // The temporary place lives until the end of the whole expression, which covers the time
        // destFailureOf spends on its task.
        const auto failure = test::destFailureOf(place(row.secret)->check());
        if (row.code.isEmpty()) {
            EXPECT_FALSE(failure.has_value()) << failure->message().toStdString();
            continue;
        }
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->code(), row.code);
        EXPECT_EQ(failure->message(), row.sentence);
    }
}

TEST_F(SftpDestinationTest, a_backup_goes_round_through_a_part_file_and_every_connection_is_closed)
{
    // The trailing slash is on purpose: the log lines expected below hold "backups/phone/" with a
    // single slash before the file name.
    const auto sftp = place(keySecret(test::SshTestServer::ClientKey::plain), u"backups/phone/"_s);
    // The folder does not exist yet, and that reads as no backups rather than as a failure.
    EXPECT_TRUE(test::await(sftp->list()).empty());
    // Counted after a first connection has come and gone, so sockets the process keeps from then
    // on are already in the number compared at the end.
    const int sockets = openSockets();
    // An odd size, 1052673 bytes, does not divide into chunks of a power of two, so the last read
    // and write are short ones.
    const QByteArray bytes = randomBytes(1048576 + 4097);
    std::vector<std::pair<qint64, qint64>> sent;
    test::await(
        sftp->upload(localFile(bytes), m_name, [&](qint64 done, qint64 total) { sent.emplace_back(done, total); }));
    // At least two reports show that progress comes during the transfer. They may repeat a value
    // but not go back, and the last one must equal the total.
    ASSERT_GE(sent.size(), 2u);
    for (std::size_t i = 1; i < sent.size(); ++i)
        EXPECT_LE(sent[i - 1].first, sent[i].first);
    EXPECT_EQ(sent.back(), std::make_pair(qint64(bytes.size()), qint64(bytes.size())));
    const QString folder = m_server.rootPath() + u"/backups/phone"_s;
    EXPECT_EQ(test::readBytes(folder + u'/' + m_name), bytes);
    EXPECT_FALSE(QFile::exists(folder + u"/."_s + m_name + u".part"_s));
    // The server wrote the hidden part file, then renamed it.
    const QString log = m_server.takeLog();
    // The log shows the path as the client sent it, relative to the log-in folder, while the
    // checks on disk use the absolute one.
    const QString part = u"backups/phone/."_s + m_name + u".part"_s;
    EXPECT_TRUE(log.contains(u"open \"%1\" flags WRITE,CREATE,TRUNCATE"_s.arg(part))) << log.toStdString();
    EXPECT_TRUE(log.contains(u"rename old \"%1\" new \"backups/phone/%2\""_s.arg(part, m_name)));

    // Put there behind the client's back, so the listing has a foreign file to leave out.
    QFile::copy(folder + u'/' + m_name, folder + u"/notes.txt"_s);
    const auto listed = test::await(sftp->list());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().name, m_name);
    EXPECT_EQ(listed.front().size, bytes.size());
    ASSERT_TRUE(listed.front().modified.has_value());
    // The time comes from the server's file system; a minute either way allows for a slow run and
    // for whole seconds.
    EXPECT_LE(std::abs(listed.front().modified->secsTo(QDateTime::currentDateTimeUtc())), 60);

    std::vector<std::pair<qint64, qint64>> received;
    const QString back = m_files.path() + u"/back"_s;
    test::await(
        sftp->download(listed.front(), back, [&](qint64 done, qint64 total) { received.emplace_back(done, total); }));
    EXPECT_EQ(test::readBytes(back), bytes);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), std::make_pair(qint64(bytes.size()), qint64(bytes.size())));

    // Deleting a name that is not a backup's connects nowhere.
    m_server.takeLog();
    test::await(sftp->remove(RemoteBackup { u"notes.txt"_s, 0, std::nullopt, std::nullopt }));
    // The log was emptied just before, so a connection line could come only from this removal.
    EXPECT_FALSE(m_server.takeLog().contains(u"Connection from"_s));
    EXPECT_TRUE(QFile::exists(folder + u"/notes.txt"_s));
    test::await(sftp->remove(listed.front()));
    EXPECT_FALSE(QFile::exists(folder + u'/' + m_name));
    EXPECT_TRUE(test::await(sftp->list()).empty());

    // The entry from the earlier listing now names a deleted file. The 2 in the sentence is SFTP's
    // status for a file that does not exist.
    const auto missing = test::destFailureOf(sftp->download(listed.front(), back, {}));
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->code(), u"refused"_s);
    EXPECT_EQ(
        missing->message(), u"Your server refused the file operation (2). Check the folder and its permissions."_s);
    // By now uploads, listings, downloads, a removal and a failed download have run, so a
    // connection left open by one of them would raise the count.
    EXPECT_EQ(openSockets(), sockets);
}

TEST_F(SftpDestinationTest, folders_are_made_piece_by_piece_and_an_empty_one_is_the_login_folder)
{
    const QString secret = keySecret(test::SshTestServer::ClientKey::plain);
    // Listing reads a missing folder as empty and must not create it, not even its first piece.
    EXPECT_TRUE(test::await(place(secret, u"not/there"_s)->list()).empty());
    EXPECT_FALSE(QFile::exists(m_server.rootPath() + u"/not"_s));

    // A path with a leading slash is used as it stands instead of below the log-in folder. Neither
    // "abs" nor "deeper" exists, so check() has to make both.
    const QString absolute = m_server.rootPath() + u"/abs/deeper/"_s;
    test::await(place(secret, absolute)->check());
    EXPECT_TRUE(QDir(absolute).exists());

    test::await(place(secret, QString())->upload(localFile("home"), m_name, {}));
    EXPECT_EQ(test::readBytes(m_server.rootPath() + u'/' + m_name), "home");
    // An empty folder setting becomes "./" in the paths sent, not "/", which would be the root of
    // the file system.
    EXPECT_TRUE(m_server.takeLog().contains(u"rename old \"./.%1.part\" new \"./%1\""_s.arg(m_name)));
}

TEST_F(SftpDestinationTest, a_port_where_nothing_listens_cannot_be_reached)
{
    // The default pin is left in place, but it plays no part: the connection fails before there is
    // a host key to judge.
    const auto failure
        = test::destFailureOf(place(passwordSecret(), u"b"_s, std::nullopt, {}, test::closedPort())->check());
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code(), u"network"_s);
    EXPECT_EQ(failure->message(), u"Could not reach your server. Check the address, the port and the connection."_s);
}

} // namespace
} // namespace velkani
