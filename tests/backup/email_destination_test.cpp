// The e-mail place against python3-aiosmtpd on loopback: a backup at the
// size limit arrives as the one attachment of the mail the user is told
// about (read again with Python's email package), one byte more is refused
// before any connection, no login goes to a server without TLS, a wrong
// password, an untrusted certificate and an absent server each give their
// sentence, and TLS from the first byte works.

#include "app/backup/backup_names.h"
#include "app/backup/destination_for.h"
#include "app/backup/destinations/dest_email.h"
#include "tests/backup/dest_failure.h"
#include "tests/backup/server_tools.h"
#include "tests/backup/smtp_test_server.h"
#include "tests/support/closed_port.h"
#include "tests/support/prerequisite.h"
#include "tests/support/python_oracle.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

using Mode = test::SmtpTestServer::Mode;

// Sends real mail to an SMTP server that each test starts for itself, then judges by what that
// server recorded. serve() comes first, because place() needs the port, and it decides through the
// process-wide TLS default whether the server's certificate is accepted. backupOf() makes the file
// to send, and eventsOf() picks one kind of event out of the server's record. In the longest test
// a Python oracle takes the stored message apart, so the mail is not checked with the code that
// built it.
const QString kTo = u"vault@mail.test"_s;

class EmailDestinationTest : public ::testing::Test {
protected:
    // The default TLS configuration belongs to the whole process; if it were not put back, the
    // test CA would stay trusted in later tests.
    void TearDown() override { QSslConfiguration::setDefaultConfiguration(m_systemTls); }

    // Starts `server`; with `trusted` its CA joins the system's, as a user's
    // trusted store would hold it.
    void serve(test::SmtpTestServer& server, Mode mode, bool trusted = true)
    {
        // start() reports trouble as text, and an empty string means that the server is running.
        const QString problem = server.start(mode);
        if (!problem.isEmpty())
            VELKANI_SKIP_OR_FAIL(problem.toStdString());
        if (trusted) {
            // Starts from the saved system configuration, not the current default, so a second
            // trusted server would replace the first one's CA instead of joining it.
            QSslConfiguration withTestCa = m_systemTls;
            withTestCa.addCaCertificate(server.caCertificate());
            QSslConfiguration::setDefaultConfiguration(withTestCa);
        }
    }

    // With implicitTls the connection is encrypted from its first byte; without it the place has
    // to upgrade a clear connection. The password travels as its own argument, outside the
    // settings map, and defaults to the one the server accepts.
    static std::unique_ptr<BackupDestination> place(
        int port, bool implicitTls, QString password = QString::fromUtf16(test::SmtpTestServer::kPassword))
    {
        return destinationFor(
            BackupPlace { u"p1"_s, u"email"_s, true,
                { { u"host"_s, u"127.0.0.1"_s }, { u"port"_s, QString::number(port) },
                    { u"ssl"_s, implicitTls ? u"1"_s : u"0"_s },
                    { u"user"_s, QString::fromUtf16(test::SmtpTestServer::kUser) }, { u"to"_s, kTo } } },
            std::nullopt, {}, password);
    }

    // Each call writes to the same path, so a file from an earlier call is overwritten and its
    // path then leads to the new contents.
    QString backupOf(qint64 size)
    {
        const QString path = m_files.path() + u"/archive"_s;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray block(1 << 20, '\0');
        // The first 256 bytes hold each byte value once, since 131 is odd, so zeros, line ends and
        // bytes above 127 all go through the mail encoding. The shifted term changes the pattern
        // every 512 bytes.
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 131) ^ (i >> 9));
        // The limit of 18874368 bytes is exactly 18 blocks, and one byte more adds a nineteenth
        // write of a single byte. The count may end below zero, which also stops the loop.
        for (qint64 left = size; left > 0; left -= block.size())
            file.write(block.constData(), std::min<qint64>(left, block.size()));
        return path;
    }

    // Keeps the server's order, so index 0 is the first mail of a test and index 1 the next.
    static std::vector<Json> eventsOf(const test::SmtpTestServer& server, const char* kind)
    {
        std::vector<Json> out;
        for (const Json& event : server.events()) {
            if (event["event"] == kind)
                out.push_back(event);
        }
        return out;
    }

    // Read when the fixture is built, before serve() can change the default.
    const QSslConfiguration m_systemTls = QSslConfiguration::defaultConfiguration();
    QTemporaryDir m_files;
};

TEST_F(EmailDestinationTest, a_backup_at_the_limit_arrives_as_one_attachment_and_one_byte_more_is_never_sent)
{
    test::SmtpTestServer server;
    serve(server, Mode::starttls);
    const auto email = place(server.port(), false);
    const QDateTime at(QDate(2026, 5, 6), QTime(7, 8, 9), QTimeZone::utc());
    const QString name = BackupNames::make(at, u"0a1b2c3d"_s);
    const QString file = backupOf(EmailDestination::kMaxBytes);
    // Written as a number so that a change to kMaxBytes shows up here; it is 18 times 1048576.
    ASSERT_EQ(QFileInfo(file).size(), 18874368);
    std::vector<std::pair<qint64, qint64>> progress;
    test::await(email->upload(file, name, [&](qint64 done, qint64 total) { progress.emplace_back(done, total); }));
    // Exactly two reports are expected, one at the start and one when all is sent, with nothing in
    // between.
    EXPECT_EQ(progress, (std::vector<std::pair<qint64, qint64>> { { 0, 18874368 }, { 18874368, 18874368 } }));

    const std::vector<Json> messages = eventsOf(server, "message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["from"], "backup@mail.test");
    EXPECT_EQ(messages[0]["to"], Json::array({ "vault@mail.test" }));
    // The oracle gets the stored message and the backup's time and works out the expected subject
    // by itself.
    const test::OracleRun read = test::runPythonOracle(u"tests/backup/oracle/mail_message_oracle.py"_s,
        Json { { "file", messages[0]["file"] }, { "at", at.toString(Qt::ISODate).toStdString() } });
    ASSERT_EQ(read.exitCode, 0) << read.errors.toStdString();
    EXPECT_EQ(read.output["subject"], read.output["expected_subject"]);
    EXPECT_EQ(read.output["body"],
        "Your encrypted Velkani backup is attached. Only your 12 words can open it.\n\nTo restore: open Velkani on any "
        "device, enter your 12 words, choose \"A backup file\", and pick this attachment.");
    ASSERT_EQ(read.output["attachments"].size(), 1u);
    const Json& attachment = read.output["attachments"][0];
    EXPECT_EQ(attachment["filename"], name.toStdString());
    EXPECT_EQ(attachment["type"], "application/octet-stream");
    EXPECT_EQ(attachment["size"], 18874368);
    QFile sent(file);
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
    // Must run before the next backupOf() call, which overwrites this file with the larger one.
    EXPECT_EQ(attachment["sha256"],
        QCryptographicHash::hash(sent.readAll(), QCryptographicHash::Sha256).toHex().toStdString());

    // Counts events of every kind, so a login without a mail would be noticed as well.
    const size_t before = server.events().size();
    const std::optional<BackupDestError> tooLarge
        = test::destFailureOf(email->upload(backupOf(EmailDestination::kMaxBytes + 1), name, {}));
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->code(), u"too_large"_s);
    // 18874369 bytes are just over 18 MB, and rounding to the nearest would print 18 for both
    // numbers.
    EXPECT_EQ(tooLarge->message(), u"This backup is 19 MB; email carries at most 18 MB."_s)
        << "rounded up, so it never reads as the limit itself";
    EXPECT_EQ(server.events().size(), before) << "nothing reached the server";

    // check() proves the address by sending a real mail, which is why the server now holds two
    // messages.
    test::await(email->check());
    const std::vector<Json> checks = eventsOf(server, "message");
    ASSERT_EQ(checks.size(), 2u);
    const test::OracleRun check = test::runPythonOracle(
        u"tests/backup/oracle/mail_message_oracle.py"_s, Json { { "file", checks[1]["file"] }, { "at", nullptr } });
    EXPECT_EQ(check.output["subject"], "Velkani can send your backups here");
    EXPECT_EQ(check.output["body"],
        "This address will receive your encrypted Velkani backups. Only your 12 words can open them.");
    EXPECT_EQ(check.output["attachments"], Json::array());

    // Mail goes one way: the list stays empty although a backup was just sent, a delete succeeds
    // with nothing to do, and a download points the user to the attachment.
    EXPECT_TRUE(test::await(email->list()).empty());
    EXPECT_FALSE(test::destFailureOf(email->remove(RemoteBackup { name, 1, std::nullopt, std::nullopt })));
    const std::optional<BackupDestError> download
        = test::destFailureOf(email->download(RemoteBackup { name, 1, std::nullopt, std::nullopt }, file, {}));
    ASSERT_TRUE(download);
    EXPECT_EQ(download->code(), u"config"_s);
    EXPECT_EQ(download->message(),
        u"A backup sent by email is restored from the attachment: save it, then choose \"A backup file\"."_s);
}

TEST_F(EmailDestinationTest, tls_from_the_first_byte_carries_the_backup)
{
    test::SmtpTestServer server;
    serve(server, Mode::implicit);
    const auto email = place(server.port(), true);
    test::await(email->upload(backupOf(1000), u"velkani-backup-202605060708.velkani"_s, {}));
    const std::vector<Json> messages = eventsOf(server, "message");
    ASSERT_EQ(messages.size(), 1u);
    // One login is recorded, so the credentials were used over the encrypted connection and only
    // once.
    EXPECT_EQ(eventsOf(server, "auth").size(), 1u);
}

TEST_F(EmailDestinationTest, failures_give_their_sentences_and_no_password_goes_out_in_the_clear)
{
    // Three servers run side by side, and only the CA of `secure` is added to the trusted ones.
    test::SmtpTestServer secure, plain, untrusted;
    serve(plain, Mode::plain, false);
    serve(untrusted, Mode::starttls, false);
    serve(secure, Mode::starttls);
    const QString file = backupOf(100);
    const QString name = u"velkani-backup-202605060708.velkani"_s;

    const std::optional<BackupDestError> clear = test::destFailureOf(place(plain.port(), false)->check());
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->code(), u"config"_s);
    EXPECT_EQ(clear->message(), u"Your mail server does not offer a secure connection, so nothing was sent."_s);
    // The server records logins as events, so an empty record means that the place stopped before
    // offering the password.
    EXPECT_TRUE(plain.events().empty()) << "the server never saw a login";

    // This server's certificate is trusted, so the connection succeeds and the password is the
    // only thing left to fail.
    const std::optional<BackupDestError> login = test::destFailureOf(place(secure.port(), false, u"wrong"_s)->check());
    ASSERT_TRUE(login);
    EXPECT_EQ(login->code(), u"auth"_s);
    EXPECT_EQ(login->message(),
        u"Your mail server did not accept the address or password. Many providers need an app password for this "
        u"(Gmail: Google Account \u2192 Security \u2192 App passwords)."_s);

    const std::optional<BackupDestError> tls
        = test::destFailureOf(place(untrusted.port(), false)->upload(file, name, {}));
    ASSERT_TRUE(tls);
    EXPECT_EQ(tls->code(), u"network"_s);
    EXPECT_EQ(tls->message(), u"A secure connection to your mail server could not be made."_s);
    // The handshake fails on the unknown CA, before any login or mail.
    EXPECT_TRUE(untrusted.events().empty());

    // Nothing listens on this port, so the sentence has to be about reaching the server and not
    // about its security.
    const std::optional<BackupDestError> absent
        = test::destFailureOf(place(test::closedPort(), false)->upload(file, name, {}));
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->message(), u"Could not reach your mail server. Check its address and port."_s);
    EXPECT_TRUE(eventsOf(secure, "message").empty());
}

} // namespace
} // namespace velkani
