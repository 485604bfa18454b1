// The WebDAV place against Apache with mod_dav over TLS from a test CA: the
// folder made by the check, uploads through ".<name>.part" and a MOVE that
// never replaces a backup, the refusals a user meets, and multistatus
// bodies and dates read alike whatever their form.

#include "app/backup/backup_names.h"
#include "app/backup/destination_for.h"
#include "app/backup/destinations/dest_webdav.h"
#include "app/crypto/primitives/random.h"
#include "tests/backup/dav_test_server.h"
#include "tests/backup/dest_failure.h"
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

// A file that cannot be opened reads as empty bytes, so comparing it with an uploaded archive
// fails as it should.
QByteArray davContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts a WebDAV server for each test and makes the process trust its CA through Qt's default TLS
// configuration. Tests get destinations from place() and upload sources from localFile(), and
// compare the results with the server's folder on disk.
class WebDavDestinationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString problem = m_server.start();
        if (!problem.isEmpty())
            VELKANI_SKIP_OR_FAIL(problem.toStdString());
        // The system's CAs and the test CA, as a user's trusted store would.
        m_systemTls = QSslConfiguration::defaultConfiguration();
        // Changed on a copy, so m_systemTls stays without the test CA. The default is
        // process-wide, which is why TearDown puts the saved one back, and the certificate test
        // uses that same copy to take the trust away.
        QSslConfiguration withTestCa = m_systemTls;
        withTestCa.addCaCertificate(m_server.caCertificate());
        QSslConfiguration::setDefaultConfiguration(withTestCa);
    }
    void TearDown() override { QSslConfiguration::setDefaultConfiguration(m_systemTls); }

    // Goes through destinationFor, so the tests also cover how a stored place with its url and
    // user becomes a destination. The password is separate from the place's settings, which lets a
    // test pass a wrong one.
    std::unique_ptr<BackupDestination> place(
        const QString& path, QString password = QString::fromUtf16(test::DavTestServer::kPassword))
    {
        return destinationFor(BackupPlace { u"p1"_s, u"webdav"_s, true,
                                  { { u"url"_s, m_server.url(path).toString() },
                                      { u"user"_s, QString::fromUtf16(test::DavTestServer::kUser) } } },
            std::nullopt, {}, password);
    }

    // The path is the same on each call, so a second call overwrites the first file. The bytes are
    // flushed when `file` closes on return, before the caller reads them.
    QString localFile(const QByteArray& bytes)
    {
        const QString path = m_files.path() + u"/archive"_s;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    test::DavTestServer m_server;
    QSslConfiguration m_systemTls;
    QTemporaryDir m_files;
};

// The steps build on one another: the folder made by check() takes the upload, and the uploaded
// backup is then listed, downloaded and removed.
TEST_F(WebDavDestinationTest, check_makes_the_folder_and_an_upload_goes_through_a_part_file_and_a_move)
{
    const auto dav = place(u"backups"_s);
    test::await(dav->check());
    EXPECT_TRUE(QDir(m_server.diskPath(u"backups"_s)).exists());

    // 3 MiB plus 5 bytes, 3145733 in all, so the size is no whole number of mebibytes.
    const QByteArray bytes = randomBytes(3 * 1048576 + 5);
    const QString source = localFile(bytes);
    const QString name = BackupNames::make(QDateTime(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::utc()));
    // Discards the requests made by check(), so that the counts below cover the upload alone.
    m_server.takeRequests();
    // Keeps the last progress report, which must have reached the full size by the time the upload
    // ends.
    qint64 sent = 0;
    test::await(dav->upload(source, name, [&](qint64 done, qint64 total) {
        EXPECT_EQ(total, bytes.size());
        sent = done;
    }));
    EXPECT_EQ(sent, bytes.size());
    const QStringList requests = m_server.takeRequests();
    // The text to find includes the status, so a PUT answered with anything but 201 would not
    // count. The exact count of one also rules out a repeated upload.
    EXPECT_EQ(requests.filter(u"PUT /dav/backups/."_s + name + u".part 201"_s).size(), 1)
        << requests.join(u'\n').toStdString();
    EXPECT_EQ(requests.filter(u"MOVE /dav/backups/."_s + name + u".part 201"_s).size(), 1);
    EXPECT_EQ(davContents(m_server.diskPath(u"backups/"_s + name)), bytes);

    // The same name again is refused at the MOVE, and its part file goes.
    const std::optional<BackupDestError> again = test::destFailureOf(dav->upload(source, name, {}));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->code(), u"refused"_s);
    EXPECT_EQ(again->message(), u"Your server refused the request (412)."_s);
    // QDir::Hidden matters here: the part file's name starts with a dot, and without the flag a
    // leftover would go unseen.
    EXPECT_EQ(QDir(m_server.diskPath(u"backups"_s)).entryList(QDir::Files | QDir::Hidden), QStringList { name });

    // The copy has the same bytes and size as the backup, so its name is what must keep it out of
    // the listing.
    QFile::copy(source, m_server.diskPath(u"backups/notes.txt"_s));
    const std::vector<RemoteBackup> listed = test::await(dav->list());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().name, name);
    EXPECT_EQ(listed.front().size, bytes.size());
    EXPECT_TRUE(listed.front().modified.has_value());
    const QString back = m_files.path() + u"/back"_s;
    test::await(dav->download(listed.front(), back, {}));
    EXPECT_EQ(davContents(back), bytes);

    test::await(dav->remove(listed.front()));
    // Asks for the removal of a file that is not a backup. The check below finds it still on disk,
    // so a name outside the backup pattern is never deleted.
    test::await(dav->remove(RemoteBackup { u"notes.txt"_s, 0, {}, {} }));
    EXPECT_EQ(
        QDir(m_server.diskPath(u"backups"_s)).entryList(QDir::Files | QDir::Hidden), QStringList { u"notes.txt"_s });
    // A delete answered 404 is done.
    test::await(dav->remove(listed.front()));
    // A folder that was never made lists as empty instead of failing.
    EXPECT_TRUE(test::await(place(u"not-made"_s)->list()).empty());
}

TEST_F(WebDavDestinationTest, refusals_and_an_untrusted_certificate_give_their_sentences)
{
    // "nothere" does not exist on the server, and check() makes the last folder of the path but
    // not its parents.
    const auto missingParent = place(u"nothere/backups"_s);
    const auto wrongPassword = place(u"backups"_s, u"wrong"_s);
    // Built directly, because place() would use the test server's own address and this row needs
    // an http one.
    const auto cleartext = std::make_unique<WebDavDestination>(QUrl(u"http://dav.example/backups/"_s), u"Basic x"_s);
    // `place` is a borrowed pointer; the unique_ptrs above own the destinations and must outlive
    // the table.
    struct Row {
        const char* name;
        BackupDestination* place;
        QString code;
        QString message;
    };
    const Row rows[] = {
        { "missing_parent", missingParent.get(), u"config"_s,
            u"The folder above the backup folder does not exist on your server."_s },
        { "wrong_password", wrongPassword.get(), u"auth"_s,
            u"Your server did not accept the user name or password."_s },
        { "cleartext", cleartext.get(), u"config"_s,
            u"Use an https address: over http the password would travel in the clear."_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<BackupDestError> error = test::destFailureOf(row.place->check());
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code(), row.code);
        EXPECT_EQ(error->message(), row.message);
    }

    // This comes after the table because the rows that reach the server need its CA to be trusted;
    // without it they would fail with "network" before their own error could show. A new
    // destination is built after the switch.
    QSslConfiguration::setDefaultConfiguration(m_systemTls);
    const std::optional<BackupDestError> untrusted = test::destFailureOf(place(u"backups"_s)->check());
    ASSERT_TRUE(untrusted.has_value());
    EXPECT_EQ(untrusted->code(), u"network"_s);
    EXPECT_EQ(untrusted->message(),
        u"A secure connection to your server could not be made (its certificate was not accepted)."_s);
}

// Feeds the parsers text directly, so no server is needed. Both rows describe the same four
// entries, once with prefixed tags and path hrefs and once with a default namespace and absolute
// hrefs, and must give equal results.
TEST(WebDavReadingTest, multistatus_forms_give_the_same_backups_and_dates_read_as_utc)
{
    // The two names differ in form as well as age: one has a timestamp of 14 digits, the other 12
    // digits and a suffix. Both have to be recognised as backups.
    const QString newer = u"velkani-backup-20260102030405.velkani"_s;
    const QString older = u"velkani-backup-202601010000-0a1b2c3d.velkani"_s;
    // All four values go into a single arg() call, which replaces them in one pass. With chained
    // calls, the "%2" in an href such as "velkani%2Dbackup" would itself be taken for a
    // placeholder.
    const auto response = [](const QString& prefix, const QString& href, const QString& length, const QString& date) {
        return u"<%1response><%1href>%2</%1href><%1propstat><%1prop><%1getcontentlength>%3</%1getcontentlength>"
               u"<%1getlastmodified>%4</%1getlastmodified></%1prop></%1propstat></%1response>"_s.arg(
                   prefix, href, length, date);
    };
    struct Row {
        const char* name;
        QString open;
        QString prefix;
        QString base;
    };
    const Row rows[] = {
        { "d_prefix_path_hrefs", u"<D:multistatus xmlns:D=\"DAV:\">"_s, u"D:"_s, u"/dav/backups/"_s },
        { "default_namespace_absolute_hrefs", u"<multistatus xmlns=\"DAV:\">"_s, QString(),
            u"https://h.example/dav/backups/"_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString close = u"</"_s + row.prefix + u"multistatus>"_s;
        // Two of the four entries must drop out: the folder itself, which has no length, and the
        // ".x.part" file. Of the others, one has spaces around its length and an unreadable date,
        // and one has encoded hyphens and a trailing slash in its href.
        const QString body = u"<?xml version=\"1.0\" encoding=\"utf-8\"?>"_s + row.open
            + response(row.prefix, row.base, QString(), u"Mon, 05 Jan 2026 10:00:00 GMT"_s)
            + response(row.prefix, row.base + older, u" 12 "_s, u"not a date"_s)
            + response(row.prefix, row.base + u".x.part"_s, u"1"_s, QString())
            + response(row.prefix, row.base + u"velkani%2Dbackup%2D20260102030405.velkani/"_s, u"34"_s,
                u"Fri, 02 Jan 2026 03:04:05 GMT"_s)
            + close;
        const std::vector<RemoteBackup> items = WebDavDestination::listed(body.toUtf8());
        ASSERT_EQ(items.size(), 2u);
        // The newer backup comes first although the body names it last, so the order comes from
        // the listing and not from the server.
        EXPECT_EQ(items[0].name, newer);
        EXPECT_EQ(items[0].size, 34);
        EXPECT_EQ(items[0].modified, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
        EXPECT_EQ(items[1].name, older);
        EXPECT_EQ(items[1].size, 12);
        // An unreadable date leaves the field empty and does not drop the backup.
        EXPECT_FALSE(items[1].modified.has_value());
    }
    const QDateTime expected(QDate(1994, 11, 6), QTime(8, 49, 37), QTimeZone::utc());
    // The three forms HTTP allows for a date. The second has a two-digit year, where 94 must
    // become 1994, and the third names no zone and must still be read as UTC.
    for (const QString& form :
        { u"Sun, 06 Nov 1994 08:49:37 GMT"_s, u"Sunday, 06-Nov-94 08:49:37 GMT"_s, u"Sun Nov  6 08:49:37 1994"_s }) {
        SCOPED_TRACE(form.toStdString());
        const std::optional<QDateTime> read = WebDavDestination::httpDate(form);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, expected);
        // QDateTime's == compares instants, so a result in local time could pass the check above;
        // the offset shows that it really is in UTC.
        EXPECT_EQ(read->offsetFromUtc(), 0);
    }
    // Text that is no date gives no value, not an invalid QDateTime that a caller would have to
    // test for.
    EXPECT_FALSE(WebDavDestination::httpDate(u""_s).has_value());
    EXPECT_FALSE(WebDavDestination::httpDate(u"yesterday"_s).has_value());
}

} // namespace
} // namespace velkani
