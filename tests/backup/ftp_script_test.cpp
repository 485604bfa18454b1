// The FTP place against a server that replays recorded reply lines: how
// greetings, listings, size checks and transfer endings are read, and that
// the data connection goes to the configured host whatever a reply names.

#include "app/backup/backup_names.h"
#include "app/backup/destination_for.h"
#include "tests/backup/dest_failure.h"
#include "tests/backup/ftp_script_server.h"
#include "tests/support/await.h"
#include "tests/support/qt_printers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// TLS is "0" because the script server speaks plain FTP; with it on, AUTH would get the 502 of an
// unknown verb.
std::unique_ptr<BackupDestination> scriptedPlace(const test::FtpScriptServer& server, const QString& folder)
{
    return destinationFor(BackupPlace { u"p1"_s, u"ftp"_s, true,
                              { { u"host"_s, u"127.0.0.1"_s }, { u"port"_s, QString::number(server.port()) },
                                  { u"user"_s, u"ann"_s }, { u"dir"_s, folder }, { u"tls"_s, u"0"_s } } },
        std::nullopt, {}, u"pw"_s);
}

const QString kName = BackupNames::make(QDateTime(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::utc()));

TEST(FtpScriptTest, recorded_replies_lead_to_what_the_user_is_told)
{
    QTemporaryDir files;
    const QString source = files.path() + u"/archive"_s;
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(5000, 'b'));
    // Closed, and so flushed, before the uploads read it: they must see all 5000 bytes, as the
    // 4999 in the SIZE row is one short of that.
    file.close();

    enum class Op { check, list, upload };
    struct Row {
        const char* name;
        QByteArray greeting;
        std::map<QString, QByteArray> answers;
        Op op;
        // The sentence the operation fails with; empty when it succeeds.
        QString failure;
        // Commands that must have been sent, and one that must not.
        QStringList sent;
        QString notSent;
    };
    // The place is given as "b/", yet the path sent has a single slash before the name.
    const QString part = u"b/."_s + kName + u".part"_s;
    const Row rows[] = {
        { "multi_line_greeting_opens", "220-Welcome\r\n220-to the test\r\n220 ready\r\n", {}, Op::check, QString(),
            { u"MKD b"_s }, QString() },
        { "one_character_greeting_is_code_0", "2\r\n", {}, Op::check, u"Your server refused the request (0)."_s, {},
            u"USER ann"_s },
        { "nlst_550_lists_nothing", "220 hi\r\n", { { u"NLST"_s, "550 No such folder."_ba } }, Op::list, QString(),
            { u"NLST b"_s }, QString() },
        { "nlst_450_fails", "220 hi\r\n", { { u"NLST"_s, "450 Busy."_ba } }, Op::list,
            u"Your server refused the request (450)."_s, { u"NLST b"_s }, QString() },
        { "epsv_refused_falls_back_to_pasv_at_the_configured_host", "220 hi\r\n", { { u"EPSV"_s, "500 No."_ba } },
            Op::upload, QString(), { u"PASV"_s, u"STOR "_s + part, u"RNFR "_s + part, u"RNTO b/"_s + kName },
            QString() },
        { "size_smaller_drops_the_part_file", "220 hi\r\n", { { u"SIZE"_s, "213 4999"_ba } }, Op::upload,
            u"The upload to your server was cut short. It is tried again later."_s, { u"DELE "_s + part },
            u"RNFR "_s + part },
        { "size_unknown_still_renames", "220 hi\r\n", { { u"SIZE"_s, "502 No SIZE."_ba } }, Op::upload, QString(),
            { u"RNFR "_s + part, u"RNTO b/"_s + kName }, QString() },
        { "stor_ending_522_asks_to_switch_reuse_off", "220 hi\r\n", { { u"STOR done"_s, "522 Reuse required."_ba } },
            Op::upload,
            u"This server requires a TLS feature (session reuse) that Velkani cannot offer. Switch it off on the "
            u"server (vsftpd: require_ssl_reuse=NO) or use SFTP instead."_s,
            {}, u"RNFR "_s + part },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new server for each row, so commands() holds that row's lines alone. The listing names
        // a backup, but the two NLST rows do not get as far as the transfer, as their replies do
        // not start with "1"; the empty list thus comes from the 550.
        test::FtpScriptServer server(row.greeting, row.answers, "x/" + kName.toUtf8() + "\r\nnotes.txt\r\n");
        const auto ftp = scriptedPlace(server, u"b/"_s);
        std::optional<BackupDestError> failure;
        if (row.op == Op::check)
            failure = test::destFailureOf(ftp->check());
        if (row.op == Op::upload)
            failure = test::destFailureOf(ftp->upload(source, kName, [](qint64, qint64) {}));
        // list() gives back a value, so it is awaited here and its error caught, which lets the
        // items be checked as well.
        if (row.op == Op::list) {
            try {
                const auto items = test::await(ftp->list());
                EXPECT_TRUE(items.empty());
            } catch (const BackupDestError& error) {
                failure = error;
            }
        }
        // No failure counts as an empty sentence, so one comparison covers the rows that succeed
        // and those that fail.
        EXPECT_EQ(failure ? failure->message() : QString(), row.failure);
        for (const QString& command : row.sent)
            EXPECT_TRUE(server.commands().contains(command))
                << (command + u" in "_s + server.commands().join(u" | "_s)).toStdString();
        if (!row.notSent.isEmpty()) {
            EXPECT_FALSE(server.commands().contains(row.notSent)) << row.notSent.toStdString();
        }
    }
}

TEST(FtpScriptTest, a_listing_keeps_backup_names_with_their_sizes_and_foreign_names_are_never_deleted)
{
    // The backup is listed with its path, which has to be cut off before the name is matched;
    // ".part", "notes.txt" and the empty line are dropped. SIZE is scripted since the default
    // would report 0, nothing having been stored.
    test::FtpScriptServer server(
        "220 hi\r\n", { { u"SIZE"_s, "213 4096"_ba } }, "/srv/b/" + kName.toUtf8() + "\r\n.part\r\nnotes.txt\r\n\r\n");
    const auto ftp = scriptedPlace(server, u"/srv/b"_s);
    const auto items = test::await(ftp->list());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().name, kName);
    EXPECT_EQ(items.front().size, 4096);
    EXPECT_TRUE(server.commands().contains(u"SIZE /srv/b/"_s + kName));

    // An equal count shows that remove() turned the item down without dialling the server; await()
    // returns normally, so a foreign name is not an error either.
    const int before = server.connections();
    test::await(ftp->remove(RemoteBackup { u"notes.txt"_s, 1, std::nullopt, std::nullopt }));
    EXPECT_EQ(server.connections(), before);
}

} // namespace
} // namespace velkani
