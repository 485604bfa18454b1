// The cloud destination's transfers against the local relay's cloud service
// when things go wrong: a part that keeps failing is tried three times with
// waits of 2 and 4 seconds on the app clock, a refused or missing link ends
// the upload at once, each failed upload is aborted exactly once, a short
// download is caught, and expired links, links that are not secure and
// listed names that could reach another path are refused.

#include "app/backup/backup_names.h"
#include "tests/backup/cloud_fixture.h"
#include "tests/support/wait.h"

#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

using test::kCloudSeed;
using CloudTransferTest = test::CloudFixture;

// The same moment that the name 20260101000005-0a1b2c3d.vlkb spells, which the list test reads
// back.
const QDateTime kMadeAt(QDate(2026, 1, 1), QTime(0, 0, 5), QTimeZone::utc());

TEST_F(CloudTransferTest, a_part_failing_three_times_waits_2_then_4_seconds_and_aborts_once)
{
    relay::CloudService& eu = test::LocalCloud::get().eu();
    const size_t before = eu.requests().size();
    // The count of part uploads runs on across tests, so each test looks at the difference.
    const int putsBefore = eu.partPuts();
    // Three failures are enough for every attempt the upload is allowed, so none of them can
    // succeed.
    eu.failParts(500, 3);
    CloudDestination cloud(u"eu"_s, kCloudSeed);
    const QString source = file(u"base.velkani"_s, QByteArray(5000, 'p'));
    std::vector<std::pair<qint64, qint64>> progress;
    std::optional<BackupDestError> failure;
    bool done = false;
    // Started without awaiting it: the upload waits on the manual clock, which this test has to
    // advance itself, so awaiting it here would never end.
    const auto run = [&]() -> QCoro::Task<> {
        try {
            auto uploading = cloud.upload(source, BackupNames::make(kMadeAt, u"0a1b2c3d"_s),
                [&](qint64 sent, qint64 total) { progress.emplace_back(sent, total); });
            co_await std::move(uploading);
        } catch (const BackupDestError& error) {
            failure = error;
        }
        done = true;
    };
    auto running = run();
    const auto puts = [&] { return eu.partPuts() - putsBefore; };
    // Each pair is the wait in seconds and the number of attempts made once it is over: 2 seconds
    // lead to the second attempt, 4 more to the third.
    for (const auto& [wait, attempts] : { std::pair { 2, 2 }, std::pair { 4, 3 } }) {
        SCOPED_TRACE(wait);
        // Settled in the wait: the failed attempt's connection and timers
        // are gone, only the wait is scheduled.
        ASSERT_TRUE(test::waitUntil([&] { return puts() == attempts - 1 && m_clock.pending() == 1; }));
        test::drainEvents();
        // Asked again after the events are drained, so that a timer still being removed or added
        // cannot pass for the wait.
        ASSERT_EQ(m_clock.pending(), 1u);
        // Stops one millisecond short, at 1999 ms and then 3999 ms, so a wait that is too short
        // shows up; the last millisecond must then set off the attempt.
        m_clock.advance(std::chrono::seconds(wait) - std::chrono::milliseconds(1));
        test::drainEvents();
        EXPECT_EQ(puts(), attempts - 1) << "tried again before the wait was over";
        m_clock.advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(test::waitUntil([&] { return puts() == attempts; }));
    }
    // The clock is not moved again, so the third failure has to end the upload without another
    // wait.
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), u"network"_s);
    EXPECT_EQ(failure->message(), u"The upload to Velkani Cloud kept failing (status 500). It is tried again later."_s);
    EXPECT_EQ(countOf(eu, before, u"abort"_s), 1);
    // The upload is never declared complete, so the service cannot list a backup that lacks its
    // part.
    EXPECT_EQ(countOf(eu, before, u"done"_s), 0);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), std::make_pair(qint64(0), qint64(5000)));
    EXPECT_EQ(std::count(progress.begin(), progress.end(), std::make_pair(qint64(0), qint64(5000))), 3)
        << "each attempt starts again at the start of the part";
    // Names are kept under the public key that belongs to the seed; nothing of the failed upload
    // may remain there.
    EXPECT_TRUE(eu.names(VelkaniCloud::b64(
                             QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a")))
                    .empty());
}

TEST_F(CloudTransferTest, a_refused_or_missing_link_ends_the_upload_untried_again)
{
    struct Case {
        const char* name;
        QByteArray partsAnswer; // empty: the service's own links
        int partStatus; // 0: parts are stored
        QString code;
        QString message;
        int puts;
    };
    // `puts` tells the two ways of failing apart: 0 where the answer is turned down before any
    // bytes leave, 1 where the service itself refuses the part. A count of 3 would mean that the
    // refusal was retried like a server failure.
    const Case cases[] = {
        { "an empty link list", R"({"parts":[]})", 0, u"network"_s, u"Velkani Cloud gave no upload links."_s, 0 },
        { "an expired link", {}, 403, u"auth"_s,
            u"Velkani Cloud refused an upload link (it may have expired). The backup is tried again later."_s, 1 },
        { "a plain link to another host", R"({"parts":[{"n":1,"url":"http://example.com/put/1"}]})", 0, u"refused"_s,
            u"Velkani Cloud gave a link that is not secure, so nothing was sent."_s, 0 },
    };
    relay::CloudService& eu = test::LocalCloud::get().eu();
    CloudDestination cloud(u"eu"_s, kCloudSeed);
    const QString source = file(u"base.velkani"_s, "bytes");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = eu.requests().size();
        const int putsBefore = eu.partPuts();
        if (!c.partsAnswer.isEmpty())
            eu.answerOnce(u"parts"_s, 200, c.partsAnswer);
        // Three refusals are prepared although one is expected, so that a retry would be refused
        // and counted too. A row with status 0 sets the count back to none.
        eu.failParts(c.partStatus, c.partStatus ? 3 : 0);
        const BackupDestError error
            = failureOf([&] { return cloud.upload(source, BackupNames::make(kMadeAt, u"0a1b2c3d"_s), {}); });
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(eu.partPuts() - putsBefore, c.puts);
        // The abort is due even when no part was sent, because the upload had already been opened
        // on the service.
        EXPECT_EQ(countOf(eu, before, u"abort"_s), 1);
    }
}

TEST_F(CloudTransferTest, parts_stream_with_progress_and_downloads_are_checked_for_length_and_links)
{
    relay::CloudService& eu = test::LocalCloud::get().eu();
    eu.setPartSize(1024 * 1024);
    CloudDestination cloud(u"eu"_s, kCloudSeed);
    // 2621440 bytes, which is two parts of 1 MiB and a last one of half that.
    const qint64 size = 5 * 1024 * 1024 / 2;
    std::vector<qint64> progress;
    test::await(cloud.upload(file(u"base.velkani"_s, QByteArray(size, 'd')), BackupNames::make(kMadeAt, u"0a1b2c3d"_s),
        [&](qint64 done, qint64) { progress.push_back(done); }));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), size);
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](qint64 done) { return done % (1024 * 1024) != 0; }))
        << "progress moves while a part goes, counting the parts already stored";
    const std::vector<RemoteBackup> items = test::await(cloud.list());
    ASSERT_EQ(items.size(), 1u);
    const QString target = m_dir.path() + u"/back"_s;

    // Holds for one download only, so the calls after it are judged by their links alone.
    eu.shortenNextDownload(1000);
    BackupDestError error = failureOf([&] { return cloud.download(items[0], target, {}); });
    EXPECT_EQ(error.code(), u"network"_s);
    EXPECT_EQ(error.message(), u"The download from Velkani Cloud stopped early. Try again."_s);

    // The size given is the true one, which leaves the plain http link as the only reason to
    // refuse.
    eu.answerOnce(u"get"_s, 200, R"({"url":"http://example.com/get/1","size":2621440})");
    error = failureOf([&] { return cloud.download(items[0], target, {}); });
    EXPECT_EQ(error.message(), u"Velkani Cloud gave a link that is not secure, so nothing was sent."_s);

    // A link handed out more than fifteen minutes ago no longer works.
    const Json stale = test::await(cloud._call(u"get"_s, Json { { "name", items[0].name } }));
    // Sixteen minutes take the saved link past its fifteen. It is then handed out again as if new,
    // so the refusal comes from the storage side and not from the destination.
    m_clock.advance(std::chrono::minutes(16));
    eu.answerOnce(u"get"_s, 200, QByteArray::fromStdString(stale.dump()));
    error = failureOf([&] { return cloud.download(items[0], target, {}); });
    EXPECT_EQ(error.message(), u"Velkani Cloud could not take the backup right now (403). It is tried again later."_s);
    EXPECT_NO_THROW(test::await(cloud.download(items[0], target, {}))) << "a fresh link works";

    // The service lives on after this test, and others using the same key count the items in its
    // list.
    test::await(cloud.remove(items[0]));
}

TEST_F(CloudTransferTest, the_list_keeps_only_plain_file_names)
{
    // Twelve entries, of which two may stay. The others hold a slash, a backslash, two dots, a
    // leading dot or a control character, have a name that is a number or missing, or are no
    // object at all. A bad entry is dropped alone and does not spoil the list.
    test::LocalCloud::get().eu().answerOnce(u"list"_s, 200,
        R"({"items":[{"name":"20260101000005-0a1b2c3d.vlkb","size":12.9},{"name":"../20260101000005-0a1b2c3d.vlkb"},
        {"name":"a/b"},{"name":".."},{"name":"a..b"},{"name":".hidden"},{"name":"back\\slash"},{"name":"bell\u0007"},
        {"name":7},{"size":3},"text",{"name":"other.bin"}]})");
    CloudDestination cloud(u"eu"_s, kCloudSeed);
    const std::vector<RemoteBackup> items = test::await(cloud.list());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, u"20260101000005-0a1b2c3d.vlkb"_s);
    // 12.9 is cut to whole bytes, not rounded up to 13.
    EXPECT_EQ(items[0].size, 12);
    // The answer carries no time, so this one can only come from the name.
    EXPECT_EQ(items[0].modified, kMadeAt);
    EXPECT_EQ(items[1].name, u"other.bin"_s) << "a name that is no member name is listed without a time";
    EXPECT_FALSE(items[1].modified);
}

} // namespace
} // namespace velkani
