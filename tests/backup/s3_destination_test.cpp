// The S3 place against s3rver with its signature checks on: the 64 MiB line
// between one PUT and parts, bytes back equal, a listing over the server's
// page, the names it keeps, and the refusals a user meets; the error table
// and the part retries on the mapping functions and the manual clock.

#include "app/backup/backup_names.h"
#include "app/backup/destination_for.h"
#include "app/backup/destinations/dest_s3.h"
#include "app/crypto/primitives/random.h"
#include "tests/backup/dest_failure.h"
#include "tests/backup/s3_test_server.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"
#include "tests/support/prerequisite.h"
#include "tests/support/python_oracle.h"
#include "tests/support/qt_printers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {
namespace {

const QString kBucket = u"velkani-test"_s;

// Streams the file through the hash instead of loading it whole, as the files here reach 64 MiB. A
// file that cannot be read gives an empty array, not a digest.
QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

// googletest builds a new fixture for each test, so each one has its own s3rver process, bucket
// and folder, and no test sees keys another one uploaded.
class S3DestinationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString problem
            = m_server.start(test::sourceDir() + u"/tests/backup/servers/node_modules/s3rver/bin/s3rver.js"_s, kBucket);
        if (!problem.isEmpty())
            VELKANI_SKIP_OR_FAIL(problem.toStdString());
    }

    // Goes through the app's own factory, so the settings map is read as it is for a user's place.
    // Entries of `extra` are written over the defaults: "access" replaces the key id, while
    // "prefix" adds a setting that is otherwise left out.
    std::unique_ptr<BackupDestination> place(std::map<QString, QString> extra = {})
    {
        const QString secret = QString::fromUtf16(test::S3TestServer::kSecret);
        std::map<QString, QString> settings { { u"endpoint"_s, m_server.endpoint().toString() },
            { u"bucket"_s, kBucket }, { u"access"_s, QString::fromUtf16(test::S3TestServer::kAccess) } };
        for (const auto& [key, value] : extra)
            settings[key] = value;
        return destinationFor(BackupPlace { u"p1"_s, u"s3"_s, true, settings }, std::nullopt, {}, secret);
    }

    // Repeats one random MiB until the size is reached and cuts the last write to what is left:
    // 67108865 bytes are 64 whole blocks and then 1 byte. A name used again truncates the earlier
    // file, so a path from a previous call then holds the new bytes.
    QString localFile(const QString& name, qint64 size)
    {
        const QString path = m_files.path() + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block = randomBytes(1048576);
        for (qint64 left = size; left > 0; left -= block.size())
            file.write(block.constData(), std::min<qint64>(left, block.size()));
        return path;
    }

    // The ETag s3rver stored for a key, empty when the key is not there.
    QString storedEtag(const QString& key) const
    {
        QFile file(m_server.dataPath() + u'/' + kBucket + u'/' + key + u"._S3rver_object.md5"_s);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }

    test::S3TestServer m_server;
    QTemporaryDir m_files;
};

TEST_F(S3DestinationTest, sixty_four_mebibytes_go_in_one_put_and_one_byte_more_in_five_parts_and_come_back_equal)
{
    const auto s3 = place();
    test::await(s3->check());
    struct Row {
        qint64 size;
        bool multipart;
    };
    const QDateTime base(QDate(2026, 5, 1), QTime(8, 0), QTimeZone::utc());
    int index = 0;
    for (const Row row :
        { Row { S3Destination::kMultipartAbove, false }, Row { S3Destination::kMultipartAbove + 1, true } }) {
        SCOPED_TRACE(row.size);
        // The first row's backup stays in the bucket. Naming the second one a second later makes
        // it the newest, so `listed.front()` is the file this row uploaded in both rounds.
        const QString name = BackupNames::make(base.addSecs(++index));
        const QString source = localFile(u"up"_s, row.size);
        std::vector<qint64> partEnds;
        qint64 lastDone = -1;
        test::await(s3->upload(source, name, [&](qint64 done, qint64 total) {
            EXPECT_EQ(total, row.size);
            // Progress may also be reported between the boundaries or twice at one of them, so
            // only part ends and the final size are kept, without repeats. A report of 0 would be
            // kept too, which means the list expected below also rules one out.
            if ((done % S3Destination::kPartSize == 0 || done == total)
                && (partEnds.empty() || partEnds.back() != done))
                partEnds.push_back(done);
            lastDone = done;
        }));
        EXPECT_EQ(lastDone, row.size);
        // Reading the log empties it. It is read here in each round, so the second row's counts
        // cannot include the first row's upload.
        const QString requests = m_server.takeRequestLog();
        EXPECT_EQ(requests.count(u"uploads="_s), row.multipart ? 1 : 0);
        // The closing ampersand ends the number, so "partNumber=1&" does not match a part 10.
        for (int part = 1; part <= 5; ++part)
            EXPECT_EQ(requests.contains(u"partNumber="_s + QString::number(part) + u'&'), row.multipart) << part;
        EXPECT_FALSE(requests.contains(u"partNumber=6"_s));
        // The last part holds the one byte over the line.
        if (row.multipart) {
            // Four parts of 16777216 bytes end at 67108864, and the fifth ends one byte later.
            EXPECT_EQ(partEnds, (std::vector<qint64> { 16777216, 33554432, 50331648, 67108864, 67108865 }));
        }

        const std::vector<RemoteBackup> listed = test::await(s3->list());
        // An assertion that stops the test, because front() on an empty vector is undefined.
        ASSERT_FALSE(listed.empty());
        EXPECT_EQ(listed.front().name, name);
        EXPECT_EQ(listed.front().size, row.size);
        const QString back = m_files.path() + u"/down"_s;
        qint64 received = 0;
        test::await(s3->download(listed.front(), back, [&](qint64 done, qint64) { received = done; }));
        EXPECT_EQ(received, row.size);
        EXPECT_EQ(sha256Of(back), sha256Of(source));
    }
}

TEST_F(S3DestinationTest, a_listing_over_the_page_returns_every_backup_newest_first_and_only_ours)
{
    const auto s3 = place();
    // A second place in the same bucket, one level below the first one's prefix. Its backup is
    // dated a year later, so a listing that descended into "old" would return a name missing from
    // `expected`.
    const auto deeper = place({ { u"prefix"_s, u"velkani/old"_s } });
    const QString tiny = localFile(u"tiny"_s, 3);
    const QDateTime base(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc());
    // s3rver answers at most 1000 keys a page.
    constexpr int kBackups = 1003;
    std::set<QString> expected;
    // Steps of a minute give each backup a name of its own. The uploads run one after the other,
    // and three more than a page forces a second page.
    for (int i = 0; i < kBackups; ++i) {
        const QString name = BackupNames::make(base.addSecs(i * 60));
        expected.insert(name);
        test::await(s3->upload(tiny, name, {}));
    }
    test::await(deeper->upload(tiny, BackupNames::make(base.addYears(1)), {}));
    test::await(s3->upload(tiny, u"notes.txt"_s, {}));

    const std::vector<RemoteBackup> listed = test::await(s3->list());
    std::set<QString> names;
    for (const RemoteBackup& item : listed)
        names.insert(item.name);
    EXPECT_EQ(names, expected);
    // The set comparison hides repeats; comparing the sizes catches a key that came back on both
    // pages.
    EXPECT_EQ(listed.size(), expected.size());
    for (size_t i = 1; i < listed.size(); ++i) {
        // Newer times come first and equal times fall back to the greater name, so the order does
        // not depend on the order of the server's answers.
        const bool ordered = listed[i - 1].time() > listed[i].time()
            || (listed[i - 1].time() == listed[i].time() && listed[i - 1].name > listed[i].name);
        ASSERT_TRUE(ordered) << i;
    }
    for (const RemoteBackup& item : listed)
        ASSERT_TRUE(item.modified.has_value());

    // A foreign name is never deleted; ours is.
    test::await(s3->remove(RemoteBackup { u"notes.txt"_s, 3, {}, {} }));
    // Looks in the server's folder, because list() leaves this name out whether or not it was
    // deleted.
    EXPECT_FALSE(storedEtag(u"velkani/notes.txt"_s).isEmpty());
    test::await(s3->remove(listed.front()));
    EXPECT_TRUE(storedEtag(u"velkani/"_s + listed.front().name).isEmpty());
}

// s3rver 3.7 knows its account's key id but does not recompute SigV4
// signatures: a key id it does not know stands for wrong credentials here,
// and the signatures themselves are checked against botocore.
TEST_F(S3DestinationTest, an_unknown_key_and_a_missing_bucket_give_their_sentences)
{
    const auto wrongSecret = place({ { u"access"_s, u"AKIDUNKNOWN"_s } });
    const auto missingBucket = place({ { u"bucket"_s, u"not-there"_s } });
    const QString tiny = localFile(u"tiny"_s, 3);
    const QString name = BackupNames::make(QDateTime::currentDateTimeUtc());
    struct Row {
        const char* name;
        // Held as a function and called inside the loop, because a QCoro task starts running as
        // soon as it is made; this way each request belongs to the row being traced.
        std::function<QCoro::Task<>()> run;
        QString code;
        QString message;
    };
    const QString credentials = u"Your storage did not accept the access key or secret. Check both, and that the key "
                                u"may write to this bucket."_s;
    const Row rows[] = {
        { "check_wrong_secret", [&] { return wrongSecret->check(); }, u"auth"_s, credentials },
        { "upload_wrong_secret", [&] { return wrongSecret->upload(tiny, name, {}); }, u"auth"_s, credentials },
        { "check_missing_bucket", [&] { return missingBucket->check(); }, u"config"_s,
            u"That bucket does not exist on your storage."_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<BackupDestError> error = test::destFailureOf(row.run());
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code(), row.code);
        EXPECT_EQ(error->message(), row.message);
    }
}

TEST(S3MappingTest, refusals_map_to_their_sentences)
{
    // Builds the small XML error document S3 answers with, varying only the code.
    const auto body = [](const char* code) {
        return QByteArray("<?xml version=\"1.0\"?><Error><Code>") + code + "</Code><Message>m</Message></Error>";
    };
    const QString credentials = u"Your storage did not accept the access key or secret. Check both, and that the key "
                                u"may write to this bucket."_s;
    const QString region = u"The region does not match the bucket. Check the region in the storage settings."_s;
    struct Row {
        int status;
        QByteArray body;
        QString code;
        QString message;
    };
    // The rows pin down which input wins. A 403 reads as credentials even with NoSuchBucket in the
    // body, while the same code under 404 means the bucket. AuthorizationHeaderMalformed likewise
    // means the region only under 400. A 401, 507 or 301 is enough without a body, and with no
    // code to show the general sentence gives the status alone, "(409)" rather than "(500
    // InternalError)".
    const Row rows[] = {
        { 403, body("NoSuchBucket"), u"auth"_s, credentials },
        { 403, body("AuthorizationHeaderMalformed"), u"auth"_s, credentials },
        { 401, {}, u"auth"_s, credentials },
        { 400, body("SignatureDoesNotMatch"), u"auth"_s, credentials },
        { 404, body("NoSuchBucket"), u"config"_s, u"That bucket does not exist on your storage."_s },
        { 404, body("NoSuchKey"), u"not_found"_s, u"That backup is not on your storage any more."_s },
        { 400, body("EntityTooLarge"), u"space"_s, u"Your storage is out of space."_s },
        { 507, {}, u"space"_s, u"Your storage is out of space."_s },
        { 301, {}, u"config"_s, region },
        { 400, body("AuthorizationHeaderMalformed"), u"config"_s, region },
        { 500, body("InternalError"), u"refused"_s, u"Your storage refused the request (500 InternalError)."_s },
        { 409, {}, u"refused"_s, u"Your storage refused the request (409)."_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        // Several rows share a status, so the body is traced as well to tell them apart.
        SCOPED_TRACE(row.body.toStdString());
        const BackupDestError error = S3Destination::errorFor(row.status, row.body);
        EXPECT_EQ(error.code(), row.code);
        EXPECT_EQ(error.message(), row.message);
    }
}

TEST(S3MappingTest, a_part_failing_with_503_is_tried_after_two_and_four_seconds_and_one_failing_with_403_once)
{
    test::ManualClock clock;
    struct Row {
        int status;
        int attempts;
    };
    // With 503 the attempts fall at 0, 2 and 6 seconds of the manual clock; with 403 there is only
    // the one at 0.
    for (const Row row : { Row { 503, 3 }, Row { 403, 1 } }) {
        SCOPED_TRACE(row.status);
        int attempts = 0;
        // A coroutine lambda's captures live in the closure object, not in the coroutine's frame,
        // so this variable has to stay alive while attempts are still being made.
        std::function<QCoro::Task<QString>()> action = [&attempts, status = row.status]() -> QCoro::Task<QString> {
            ++attempts;
            throw S3Destination::partFailure(status, {});
            // Not reached, but its keyword makes the lambda a coroutine. The exception is
            // therefore stored in the task and appears when the task is awaited, instead of
            // leaving the call itself.
            co_return QString();
        };
        // The task starts at once, so the first attempt is counted before the clock moves. It is
        // awaited only at the end, which lets the test step through the waits in between.
        auto retrying = S3Destination::retryingNetwork(action);
        QCoreApplication::processEvents();
        EXPECT_EQ(attempts, 1);
        // One millisecond short of the first wait; the step after it completes the two seconds, so
        // a retry that came early or late would show.
        clock.advance(1999ms);
        QCoreApplication::processEvents();
        EXPECT_EQ(attempts, 1);
        clock.advance(1ms);
        QCoreApplication::processEvents();
        // The smaller of the two numbers serves both rows: two attempts by now for 503, still one
        // for 403.
        EXPECT_EQ(attempts, std::min(row.attempts, 2));
        // The second wait counts from the second attempt, so four more seconds are needed, again
        // approached to within a millisecond.
        clock.advance(3999ms);
        QCoreApplication::processEvents();
        EXPECT_EQ(attempts, std::min(row.attempts, 2));
        clock.advance(1ms);
        QCoreApplication::processEvents();
        EXPECT_EQ(attempts, row.attempts);
        // A long stretch with no further attempt shows that 503 gives up after the third.
        clock.advance(60s);
        QCoreApplication::processEvents();
        EXPECT_EQ(attempts, row.attempts);
        try {
            // Awaiting rethrows the stored failure, so the caller gets the mapped error once the
            // attempts have run out.
            test::await(std::move(retrying));
            ADD_FAILURE() << "no failure";
        } catch (const BackupDestError& error) {
            EXPECT_EQ(error.code(), row.status == 503 ? u"network"_s : u"auth"_s);
        }
    }
}

TEST(S3MappingTest, virtual_host_style_with_an_explicit_port_signs_the_host_with_it)
{
    // The endpoint's own path, "/ignored", is dropped: the address expected below starts with the
    // bucket. The `true` picks path style, and the two places after it pass `false` to put the
    // bucket in the host name.
    const S3Destination pathStyle(
        S3Settings { QUrl(u"http://h.example:9000/ignored"_s), u"bkt"_s, u"velkani/"_s, true, u"a"_s, u"s"_s, u"r"_s });
    const S3Destination virtualHost(
        S3Settings { QUrl(u"https://h.example:9000"_s), u"bkt"_s, u"velkani/"_s, false, u"a"_s, u"s"_s, u"r"_s });
    const S3Destination defaultPort(
        S3Settings { QUrl(u"https://h.example"_s), u"bkt"_s, u"velkani/"_s, false, u"a"_s, u"s"_s, u"r"_s });
    EXPECT_EQ(virtualHost._host(), u"bkt.h.example:9000"_s);
    // The slash stays as it is in the path but becomes %2F in the query, and the blank becomes %20
    // rather than a plus. SigV4 signs these encoded forms, so a change in the encoding makes a
    // server reject the signature.
    EXPECT_EQ(virtualHost._uri(u"velkani/a b"_s, { { u"prefix"_s, u"velkani/"_s } }).toString(QUrl::FullyEncoded),
        u"https://bkt.h.example:9000/velkani/a%20b?prefix=velkani%2F"_s);
    EXPECT_EQ(pathStyle._host(), u"h.example:9000"_s);
    EXPECT_EQ(
        pathStyle._uri(u"velkani/k"_s, {}).toString(QUrl::FullyEncoded), u"http://h.example:9000/bkt/velkani/k"_s);
    // Without an explicit port none is added to the host, which matches the Host header clients
    // send for a scheme's default port.
    EXPECT_EQ(defaultPort._host(), u"bkt.h.example"_s);
}

} // namespace
} // namespace velkani
