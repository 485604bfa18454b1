// The FTP place against vsftpd started on loopback: over explicit TLS from
// a test CA the folder is made prefix by prefix, an upload goes through
// ".<name>.part" and a rename, and list, download and delete go round; the
// refusals a user meets (password, TLS missing or insisting on session
// reuse, a foreign certificate); plain FTP only when TLS is off; and the
// reply lines read as servers write them.

#include "app/backup/backup_names.h"
#include "app/backup/destination_for.h"
#include "app/backup/destinations/ftp_session.h"
#include "app/crypto/primitives/random.h"
#include "tests/backup/dest_failure.h"
#include "tests/backup/ftp_test_server.h"
#include "tests/backup/server_tools.h"
#include "tests/support/await.h"
#include "tests/support/prerequisite.h"
#include "tests/support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// The live wrong-password upload and the recorded 530 reply are both compared with this, which
// holds the two paths to the same wording.
const QString kAuthSentence = u"Your server did not accept the user name or password."_s;

// gtest builds a new fixture for each test, so m_systemTls and m_files start afresh. A test calls
// serve() first and place() after it, as the port is still 0 until the server has started.
class FtpDestinationTest : public ::testing::Test {
protected:
    // The default TLS configuration belongs to the whole process. Without this step the CA added
    // by serve() would still be trusted in the tests that run later.
    void TearDown() override { QSslConfiguration::setDefaultConfiguration(m_systemTls); }

    // Starts `server`; with `trusted` its CA joins the system's, as a user's
    // trusted store would hold it.
    void serve(test::FtpTestServer& server, const test::FtpServerOptions& options, bool trusted = true)
    {
        const QString problem = server.start(options);
        if (!problem.isEmpty())
            VELKANI_SKIP_OR_FAIL(problem.toStdString());
        // With `trusted` false the CA is left out and the default stays as it was, which is how
        // the foreign certificate case arises.
        if (options.tls && trusted) {
            QSslConfiguration withTestCa = m_systemTls;
            withTestCa.addCaCertificate(server.caCertificate());
            QSslConfiguration::setDefaultConfiguration(withTestCa);
        }
    }

    std::unique_ptr<BackupDestination> place(const test::FtpTestServer& server, const QString& folder, bool tls = true,
        QString password = QString::fromUtf16(test::FtpTestServer::kPassword))
    {
        return destinationFor(BackupPlace { u"p1"_s, u"ftp"_s, true,
                                  { { u"host"_s, u"127.0.0.1"_s }, { u"port"_s, QString::number(server.port()) },
                                      { u"user"_s, QString::fromUtf16(test::FtpTestServer::kUser) },
                                      { u"dir"_s, folder }, { u"tls"_s, tls ? u"1"_s : u"0"_s } } },
            std::nullopt, {}, password);
    }

    QString localFile(const QByteArray& bytes)
    {
        // The path is the same for each call in a test, and opening with WriteOnly empties the
        // earlier file. `file` is closed, and so flushed, as it goes out of scope, before the
        // caller hands the path on.
        const QString path = m_files.path() + u"/archive"_s;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    const QString m_name = BackupNames::make(QDateTime(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::utc()));
    QSslConfiguration m_systemTls = QSslConfiguration::defaultConfiguration();
    QTemporaryDir m_files;
};

// Uploads, lists, downloads and deletes one backup; returns the commands
// the server received meanwhile.
QStringList roundTrip(BackupDestination& ftp, test::FtpTestServer& server, const QString& source,
    const QByteArray& bytes, const QString& name, const QString& diskFolder)
{
    std::vector<std::pair<qint64, qint64>> progress;
    test::await(ftp.upload(source, name, [&](qint64 done, qint64 total) { progress.emplace_back(done, total); }));
    EXPECT_FALSE(progress.empty());
    // back() on an empty vector is undefined, hence the guard. The last report must be the full
    // size twice: (70000, 70000) for 70000 bytes.
    if (!progress.empty()) {
        EXPECT_EQ(progress.back(), std::make_pair(qint64(bytes.size()), qint64(bytes.size())));
    }
    // Read from the disk, not through FTP, so a wrong upload cannot be hidden by a download that
    // is wrong in the same way.
    EXPECT_EQ(test::readBytes(diskFolder + u'/' + name), bytes);
    EXPECT_FALSE(QFile::exists(diskFolder + u"/."_s + name + u".part"_s));

    const auto listed = test::await(ftp.list());
    EXPECT_EQ(listed.size(), 1u);
    // The steps below use front(), which needs an element. The log is still taken, so the caller
    // gets the commands up to here.
    if (listed.empty())
        return server.takeCommands();
    EXPECT_EQ(listed.front().name, name);
    EXPECT_EQ(listed.front().size, bytes.size());

    const QString back = source + u".back"_s;
    test::await(ftp.download(listed.front(), back, [](qint64, qint64) {}));
    EXPECT_EQ(test::readBytes(back), bytes);

    test::await(ftp.remove(listed.front()));
    EXPECT_FALSE(QFile::exists(diskFolder + u'/' + name));
    EXPECT_TRUE(test::await(ftp.list()).empty());
    return server.takeCommands();
}

TEST_F(FtpDestinationTest, over_tls_the_folder_is_made_by_prefix_and_a_backup_goes_round_through_a_part_file)
{
    test::FtpTestServer server;
    serve(server, {});
    // An absolute folder inside the server's files, with a final "/".
    const QString folder = server.rootPath() + u"/backups/phone/"_s;
    const auto ftp = place(server, folder);
    test::await(ftp->check());
    EXPECT_TRUE(QDir(folder).exists());

    QStringList expectedMkd;
    QString prefix;
    // For "/tmp/t/files/backups/phone/" this expects "MKD /tmp", "MKD /tmp/t" and so on down to
    // the last folder. The upper folders exist already, so check() has to get past the server's
    // refusal to make them again.
    for (const QString& piece : folder.split(u'/', Qt::SkipEmptyParts)) {
        prefix += u'/' + piece;
        expectedMkd.append(u"MKD "_s + prefix);
    }
    // Taking the log here also moves past it, so what roundTrip() returns holds nothing from
    // check().
    const QStringList opened = server.takeCommands();
    QStringList mkd;
    for (const QString& command : opened)
        if (command.startsWith(u"MKD "_s))
            mkd.append(command);
    EXPECT_EQ(mkd, expectedMkd);
    // TLS has to come before the login, or the user name and password would go out in the clear.
    // PBSZ must precede PROT, and PROT P encrypts the data connections too.
    EXPECT_EQ(opened.mid(0, 3), (QStringList { u"AUTH TLS"_s, u"PBSZ 0"_s, u"PROT P"_s }));

    // 3145733 bytes, five more than 3 MiB, so the data does not end on a block boundary.
    const QByteArray bytes = randomBytes(3 * 1048576 + 5);
    const QStringList commands
        = roundTrip(*ftp, server, localFile(bytes), bytes, m_name, server.rootPath() + u"/backups/phone"_s);
    // The folder was given with a final "/"; the paths sent must still have a single one before
    // the name.
    const QString base = server.rootPath() + u"/backups/phone/"_s;
    EXPECT_TRUE(commands.contains(u"STOR "_s + base + u'.' + m_name + u".part"_s))
        << commands.join(u" | "_s).toStdString();
    EXPECT_TRUE(commands.contains(u"RNFR "_s + base + u'.' + m_name + u".part"_s));
    EXPECT_TRUE(commands.contains(u"RNTO "_s + base + m_name));
    EXPECT_TRUE(commands.contains(u"DELE "_s + base + m_name));
}

TEST_F(FtpDestinationTest, with_tls_off_nothing_is_encrypted_and_a_backup_still_goes_round)
{
    test::FtpTestServer server;
    serve(server, {});
    // The server does offer TLS here, so the missing AUTH is the client's doing. No check() makes
    // the folder beforehand: the upload in roundTrip() has to cope with its absence.
    const auto ftp = place(server, u"plain"_s, false);
    const QByteArray bytes = randomBytes(70000);
    const QStringList commands
        = roundTrip(*ftp, server, localFile(bytes), bytes, m_name, server.rootPath() + u"/plain"_s);
    for (const QString& command : commands)
        EXPECT_FALSE(command.startsWith(u"AUTH"_s) || command.startsWith(u"PBSZ"_s) || command.startsWith(u"PROT"_s))
            << command.toStdString();

    // A caller that follows no progress passes none.
    test::await(ftp->upload(localFile(bytes), m_name, {}));
    const auto listed = test::await(ftp->list());
    ASSERT_EQ(listed.size(), 1u);
    test::await(ftp->download(listed.front(), m_files.path() + u"/quiet"_s, {}));
    EXPECT_EQ(test::readBytes(m_files.path() + u"/quiet"_s), bytes);
}

TEST_F(FtpDestinationTest, data_goes_to_the_configured_host_whatever_address_the_server_names)
{
    test::FtpTestServer server;
    serve(server, { .pasvAddress = u"10.0.0.5"_s });
    const auto ftp = place(server, u"elsewhere"_s);
    const QByteArray bytes = randomBytes(4096);
    roundTrip(*ftp, server, localFile(bytes), bytes, m_name, server.rootPath() + u"/elsewhere"_s);
}

TEST_F(FtpDestinationTest, refusals_reach_the_user_as_their_sentences)
{
    struct Row {
        const char* name;
        test::FtpServerOptions options;
        bool trusted;
        QString password;
        QString code;
        QString sentence;
    };
    const QString password = QString::fromUtf16(test::FtpTestServer::kPassword);
    // A row departs from a working set-up in one thing: the password, the reuse option, TLS on the
    // server, or trust in its CA.
    const Row rows[] = {
        { "wrong_password", {}, true, u"not it"_s, u"auth"_s, kAuthSentence },
        { "server_insists_on_session_reuse", { .requireSslReuse = true }, true, password, u"tls_reuse"_s,
            u"This server requires a TLS feature (session reuse) that Velkani cannot offer. Switch it off on the "
            u"server (vsftpd: require_ssl_reuse=NO) or use SFTP instead."_s },
        { "server_without_tls", { .tls = false }, true, password, u"config"_s,
            u"Your server does not offer TLS (FTPS). Turn TLS on there, or switch it off for this server in "
            u"Velkani."_s },
        { "certificate_of_another_ca", {}, false, password, u"network"_s,
            u"A secure connection to your server could not be made (its certificate was not accepted)."_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // serve() replaces the default only for a trusted TLS server. Without the reset, the last
        // row would start with the CA of an earlier row still in place.
        QSslConfiguration::setDefaultConfiguration(m_systemTls);
        test::FtpTestServer server;
        serve(server, row.options, row.trusted);
        const auto ftp = place(server, u"b"_s, true, row.password);
        const auto failure = test::destFailureOf(ftp->upload(localFile("backup"), m_name, [](qint64, qint64) {}));
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->code(), row.code);
        EXPECT_EQ(failure->message(), row.sentence);
        // A refused upload must not leave a file under the final name, where list() would take it
        // for a backup.
        EXPECT_FALSE(QFile::exists(server.rootPath() + u"/b/"_s + m_name));
    }
}

TEST(FtpRepliesTest, recorded_lines_read_as_their_codes_texts_and_ports)
{
    struct Line {
        QString line;
        int code;
        QString text;
    };
    // The code is read from three leading digits and is 0 when they are not there, as for "2" and
    // "abc defined". The text starts after the fourth character, so a space and the "-" of a
    // multi-line reply are dropped alike, and "230" has no text.
    for (const Line& row :
        { Line { u"220 (vsFTPd 3.0.3)"_s, 220, u"(vsFTPd 3.0.3)"_s }, Line { u"220-Welcome"_s, 220, u"Welcome"_s },
            Line { u"2"_s, 0, QString() }, Line { u"abc defined"_s, 0, u"defined"_s },
            Line { u"230"_s, 230, QString() }, Line { u"213 1234"_s, 213, u"1234"_s } }) {
        SCOPED_TRACE(row.line.toStdString());
        const FtpReply reply = FtpSession::replyLine(row.line);
        EXPECT_EQ(reply.code, row.code);
        EXPECT_EQ(reply.text, row.text);
    }
    EXPECT_EQ(FtpSession::error(FtpReply { 0, QString() }).message(), u"Your server refused the request (0)."_s);

    // The port of "(|||p|)" and of the last two of six numbers, p1 * 256 + p2.
    struct Port {
        QString text;
        bool extended;
        std::optional<int> port;
    };
    // 195 * 256 + 80 is 50000 and 4 * 256 + 1 is 1025. The PASV numbers are found with or without
    // brackets, but five of them give no port, and neither does an EPSV reply with a field filled
    // in before the port.
    for (const Port& row : { Port { u"Entering Extended Passive Mode (|||50123|)"_s, true, 50123 },
             Port { u"Entering Extended Passive Mode (|1|50123|)"_s, true, std::nullopt },
             Port { u"Entering Passive Mode (10,0,0,5,195,80)."_s, false, 195 * 256 + 80 },
             Port { u"Entering Passive Mode 127,0,0,1,4,1"_s, false, 4 * 256 + 1 },
             Port { u"Entering Passive Mode (10,0,0,5,195)"_s, false, std::nullopt } }) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(row.extended ? FtpSession::epsvPort(row.text) : FtpSession::pasvPort(row.text), row.port);
    }

    struct Refusal {
        int code;
        QString errorCode;
        QString sentence;
    };
    // The reply text is left empty, so the code alone decides. 550 has a sentence of its own,
    // while 450 shares its error code but falls to the general sentence with the number in it.
    for (const Refusal& row : { Refusal { 452, u"space"_s, u"Your server is out of space."_s },
             Refusal { 552, u"space"_s, u"Your server is out of space."_s }, Refusal { 530, u"auth"_s, kAuthSentence },
             Refusal { 550, u"refused"_s,
                 u"Your server refused the file operation. Check the folder and its permissions."_s },
             Refusal { 450, u"refused"_s, u"Your server refused the request (450)."_s } }) {
        const BackupDestError error = FtpSession::error(FtpReply { row.code, QString() });
        EXPECT_EQ(error.code(), row.errorCode) << row.code;
        EXPECT_EQ(error.message(), row.sentence) << row.code;
    }
}

} // namespace
} // namespace velkani
