// The Google Drive place on this host: no Google account can sign in, so
// every operation ends with the sign-in sentence before any request; the
// resumable upload's ranges, the reading of the server's "range", the query
// escaping and the refusal table are checked as the pure steps they are.

#include "app/backup/backup_names.h"
#include "app/backup/destination_for.h"
#include "app/backup/destinations/dest_drive.h"
#include "tests/backup/dest_failure.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Checks the Drive place from two sides: through the interface that destinationFor hands out, and
// through static helpers called directly with literal input. The first test keeps its operations
// in a table of lambdas, and destFailureOf turns each outcome into an optional error that one loop
// can compare. The other two tests are tables of input and expected result. The sentence below
// serves both the first test and the 401 row of the refusal table, so the two paths must agree on
// its wording.
const QString kSignIn = u"Google Drive needs you to sign in again. Open Back-up & Restore and tap Google Drive."_s;

TEST(DriveDestinationTest, without_a_signed_in_account_every_operation_asks_for_sign_in)
{
    QTemporaryDir dir;
    const QString file = dir.path() + u"/archive"_s;
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write("backup") == 6);
    out.close();
    const auto drive = destinationFor(BackupPlace { u"p1"_s, u"drive"_s, true, {} }, std::nullopt, {}, std::nullopt);
    ASSERT_EQ(drive->kind(), u"drive"_s);
    const QString name = BackupNames::make(QDateTime(QDate(2026, 2, 3), QTime(4, 5), QTimeZone::utc()));
    // A name that BackupNames made and a file id together take download and remove past their
    // early exits, so they get as far as the sign-in step.
    const RemoteBackup ours { name, 6, std::nullopt, u"drive-file-id"_s };
    bool progressed = false;
    const auto progress = [&](qint64, qint64) { progressed = true; };
    // The operations are lambdas so that each task is created inside the loop, under its own
    // trace. They capture locals by reference.
    const std::pair<const char*, std::function<QCoro::Task<>()>> operations[] = {
        { "check", [&] { return drive->check(); } },
        { "list",
            [&]() -> QCoro::Task<> {
                // list() yields a value while the table holds tasks without one, so this wrapper
                // awaits the listing and drops it; an error still passes out through co_await.
                auto listing = drive->list();
                co_await std::move(listing);
            } },
        { "upload", [&] { return drive->upload(file, name, progress); } },
        { "download", [&] { return drive->download(ours, dir.path() + u"/back"_s, progress); } },
        { "delete", [&] { return drive->remove(ours); } },
    };
    for (const auto& [operation, call] : operations) {
        SCOPED_TRACE(operation);
        const std::optional<BackupDestError> failure = test::destFailureOf(call());
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code(), u"auth"_s);
        EXPECT_EQ(failure->message(), kSignIn);
    }
    EXPECT_FALSE(progressed);
    EXPECT_FALSE(QFile::exists(dir.path() + u"/back"_s));

    // Steps that come before authorisation.
    const std::optional<BackupDestError> noId
        = test::destFailureOf(drive->download(RemoteBackup { name, 6, std::nullopt, std::nullopt }, file, {}));
    // Without a file id the answer is the not-there sentence instead of the sign-in one, which
    // shows that the id is looked at first.
    ASSERT_TRUE(noId);
    EXPECT_EQ(noId->message(), u"That backup is not in your Google Drive any more."_s);
    EXPECT_FALSE(test::destFailureOf(drive->remove(RemoteBackup { name, 6, std::nullopt, std::nullopt })))
        << "an item another place listed is left alone";
    // Here the id is present and the name is foreign, the reverse of the call above, so the name
    // alone must stop the delete before sign-in.
    EXPECT_FALSE(test::destFailureOf(drive->remove(RemoteBackup { u"notes.txt"_s, 6, std::nullopt, u"id"_s })));
}

TEST(DriveDestinationTest, chunk_ranges_server_ranges_and_query_literals)
{
    // The second number is the last byte, inclusive: a chunk of 8388608 bytes from 0 ends at
    // 8388607. The third chunk would end at 25165823 and is cut to the last byte of the file,
    // 20971519.
    EXPECT_EQ(DriveDestination::contentRange(0, 20971520), u"bytes 0-8388607/20971520"_s);
    EXPECT_EQ(DriveDestination::contentRange(8388608, 20971520), u"bytes 8388608-16777215/20971520"_s);
    EXPECT_EQ(DriveDestination::contentRange(16777216, 20971520), u"bytes 16777216-20971519/20971520"_s);
    // An empty file has no last byte to name, so the range becomes a star.
    EXPECT_EQ(DriveDestination::contentRange(0, 0), u"bytes */0"_s);
    EXPECT_EQ(DriveDestination::contentRange(0, 1), u"bytes 0-0/1"_s);

    // The result is the next byte to send, one past the server's inclusive end: 0-8388607 gives
    // 8388608, the start of the second chunk above. A range that does not start at byte 0, or
    // lacks the "bytes=" prefix, counts as nothing received.
    const std::pair<std::optional<QString>, qint64> ranges[] = {
        { std::nullopt, 0 }, // a 308 without "range" sends again from byte 0
        { u"bytes=0-8388607"_s, 8388608 },
        { u"bytes=0-0"_s, 1 },
        { u"bytes=5-9"_s, 0 },
        { u"0-100"_s, 0 },
    };
    for (const auto& [range, end] : ranges)
        EXPECT_EQ(DriveDestination::_rangeEnd(range), end) << range.value_or(u"(none)"_s).toStdString();

    EXPECT_EQ(DriveDestination::_q(u"Velkani Backups"_s), u"Velkani Backups"_s);
    EXPECT_EQ(DriveDestination::_q(u"Ann's"_s), u"Ann\\'s"_s);
    EXPECT_EQ(DriveDestination::_q(u"a\\b"_s), u"a\\\\b"_s);
    // The input is two characters, a backslash and a quote, and the result is four. In the other
    // order the quote's new backslash would be doubled too, leaving four backslashes and a bare
    // quote.
    EXPECT_EQ(DriveDestination::_q(u"\\'"_s), u"\\\\\\'"_s) << "the backslash is doubled before the quote is escaped";
}

TEST(DriveDestinationTest, refusals_follow_the_first_matching_rule)
{
    struct Row {
        int status;
        QByteArray body;
        QString code;
        QString message;
    };
    const QString full = u"Your Google Drive is full."_s;
    const QString notAllowed
        = u"Velkani is not allowed into your Google Drive any more. Tap Google Drive to allow it again."_s;
    const QString slowDown = u"Google Drive asked us to slow down. The backup is tried again later."_s;
    // Several rows match more than one rule, and they pin which wins: 401 and 404 beat the reason
    // in the body, while a rate-limit reason beats the plain 503. The third row has loose spacing
    // and no nesting, yet its reason must still be found.
    const Row rows[] = {
        { 401, R"({"error":{"errors":[{"reason":"storageQuotaExceeded"}]}})", u"auth"_s, kSignIn },
        { 403, R"({"error":{"errors":[{"reason":"storageQuotaExceeded"}]}})", u"space"_s, full },
        { 400, R"({"reason" :  "quotaExceeded"})", u"space"_s, full },
        { 403, R"({"reason":"insufficientPermissions"})", u"auth"_s, notAllowed },
        { 403, R"({"reason":"appNotAuthorizedToFile"})", u"auth"_s, notAllowed },
        { 404, R"({"reason":"appNotAuthorizedToFile"})", u"not_found"_s,
            u"That backup is not in your Google Drive any more."_s },
        { 429, "", u"refused"_s, slowDown },
        { 403, R"({"reason":"userRateLimitExceeded"})", u"refused"_s, slowDown },
        { 503, R"({"reason":"rateLimitExceeded"})", u"refused"_s, slowDown },
        { 403, R"({"reason":"forbidden"})", u"refused"_s, u"Google Drive refused the request (403)."_s },
        { 400, "not json", u"refused"_s, u"Google Drive refused the request (400)."_s },
        { 503, "", u"network"_s, u"Google Drive refused the request (503)."_s },
    };
    for (const Row& row : rows) {
        // Statuses repeat in the table, so the status and the body are both traced to tell a
        // failing row apart.
        SCOPED_TRACE(row.status);
        SCOPED_TRACE(row.body.toStdString());
        const BackupDestError error = DriveDestination::_error(row.status, row.body);
        EXPECT_EQ(error.code(), row.code);
        EXPECT_EQ(error.message(), row.message);
    }
}

} // namespace
} // namespace velkani
