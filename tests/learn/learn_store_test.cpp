// The learn catalogue and video downloads against a local HTTPS origin: the
// relay test server with a throw-away CA (trusted only by this test's
// client) serves what tests/learn/make_learn_origin.py signs with a
// throw-away key (python3-nacl) for each run.
#include "app/learn/learn_store.h"

#include "app/diag/event_log.h"
#include "app/net/transport/connection_factory.h"
#include "app/net/transport/http_client.h"
#include "app/net/transport/resolver.h"
#include "relay/relay_server.h"
#include "tests/relay/test_certs.h"
#include "tests/support/await.h"
#include "tests/support/closed_port.h"
#include "tests/support/run_folders.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// Used both for the server's routes and for the URLs the tests expect, so the two cannot drift
// apart.
const QString kFolder = u"/assets/media/beta/learn/"_s;

// Returns empty bytes after a failed open; the EXPECT has then already marked the test as failed.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Runs the origin script once per process: the served files and their key.
struct OriginFiles {
    QTemporaryDir dir;
    PublicKey32 publisher {};
    // The script's own account of the video it made; the tests take its size and hash from here.
    Json video;

    // The script runs on the first call only. Later calls, also from inside the request handlers,
    // get the same folder, key and video data.
    static const OriginFiles& get()
    {
        static OriginFiles files = [] {
            OriginFiles made;
            velkani::test::removeAtEndOfRun(made.dir.path());
            QProcess process;
            // The interpreter is fixed when the test is built, while the script's folder comes
            // from the environment at run time.
            process.start(QStringLiteral(VELKANI_TEST_PYTHON3),
                { qEnvironmentVariable("VELKANI_SOURCE_DIR") + u"/tests/learn/make_learn_origin.py"_s,
                    made.dir.path() });
            process.waitForFinished(30000);
            // Parsing does not throw here; output that is not a JSON object fails the check below,
            // which prints the script's error stream.
            const Json out = Json::parse(process.readAllStandardOutput().toStdString(), nullptr, false);
            EXPECT_TRUE(out.is_object()) << process.readAllStandardError().toStdString();
            const QByteArray key
                = QByteArray::fromHex(QByteArray::fromStdString(out.is_object() ? out.value("public_key", "") : ""));
            EXPECT_EQ(key.size(), 32);
            // Copies at most 32 bytes and no more than were decoded, so a short key cannot cause a
            // read past its end.
            std::copy_n(key.constData(), std::min<qsizetype>(key.size(), 32), made.publisher.begin());
            made.video = out.is_object() ? out["video"] : Json();
            return made;
        }();
        return files;
    }
    QByteArray file(const QString& name) const { return readFile(dir.filePath(name)); }
};

// The events of category "learn" logged from `from` on, as "action data".
std::vector<std::string> learnEvents(size_t from)
{
    std::vector<std::string> lines;
    const auto events = EventLog::instance().events();
    for (size_t i = from; i < events.size(); ++i) {
        // Other parts of the program write to the same log, so their events are left out. An event
        // without data becomes its action followed by a single space.
        if (events[i].cat == u"learn")
            lines.push_back(events[i].action.toStdString() + " " + (events[i].data ? events[i].data->dump() : ""));
    }
    return lines;
}

// Each test has its own server, client, store and cache folder. The handlers read the fixture's
// fields when a request arrives, so a test steers the answers by setting status or indexName
// before it calls the store, and reads videoRequests to learn whether the network was used.
class LearnStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The address stays index.json whatever file is served, so the store asks for the same URL
        // in every case.
        relay::Handler index = [this](const relay::RelayRequest&) {
            return status == 200
                ? relay::RelayResponse::text(200, OriginFiles::get().file(indexName), "application/json")
                : relay::RelayResponse::empty(status);
        };
        server.route("GET", kFolder + u"index.json"_s, std::move(index));
        relay::Handler video = [this](const relay::RelayRequest&) {
            ++videoRequests;
            return relay::RelayResponse::text(200, OriginFiles::get().file(u"intro-v1.mp4"_s), "video/mp4");
        };
        server.route("GET", kFolder + u"intro-v1.mp4"_s, std::move(video));
        // The system picks a free port, and the returned number goes into the origin.
        port = server.listen(QHostAddress::LocalHost, 0, test::TestCerts::get().relay);
        ASSERT_NE(port, 0);
        resolver.set(u"relay.test"_s, { QHostAddress::LocalHost });
        client = std::make_unique<HttpClient>(
            std::make_shared<DirectConnectionFactory>(resolver, TlsTrust { { test::TestCerts::get().ca } }));
        store = makeStore(originAt(port));
        // Taken last, so that events logged during the setup are not counted by the tests.
        mark = EventLog::instance().events().size();
    }

    static QString originAt(quint16 p) { return u"https://relay.test:"_s + QString::number(p); }
    // The cache path is a subfolder of the temporary folder that does not exist yet, so the store
    // has to create it.
    std::unique_ptr<LearnStore> makeStore(const QString& origin)
    {
        return std::make_unique<LearnStore>(
            *client, LearnStore::Settings { origin, OriginFiles::get().publisher, cache.filePath(u"velkani-learn"_s) });
    }

    // A template because the index and download tasks yield different types. An exception other
    // than LearnException is not caught and fails the test.
    template <typename T> QString failureOf(QCoro::Task<T> task)
    {
        try {
            test::await(std::move(task));
        } catch (const LearnException& e) {
            return e.message();
        }
        return u"(no failure)"_s;
    }

    // Builds the entry by hand, so the download tests need no catalogue. Size and hash must
    // describe the real file, or the store would refuse it.
    LearnFile served(qint64 bytes) const
    {
        const Json& video = OriginFiles::get().video;
        LearnFile file;
        file.file = u"intro-v1.mp4"_s;
        file.bytes = bytes;
        file.sha256 = qstr(video.value("sha256", ""));
        file.dur = 65;
        file.url = QUrl(originAt(port) + kFolder + file.file);
        return file;
    }
    qint64 servedBytes() const { return OriginFiles::get().video.value("bytes", 0); }

    QTemporaryDir cache;
    relay::RelayServer server;
    StaticResolver resolver;
    std::unique_ptr<HttpClient> client;
    std::unique_ptr<LearnStore> store;
    quint16 port = 0;
    int status = 200;
    QString indexName = u"index.json"_s;
    int videoRequests = 0;
    size_t mark = 0;
};

TEST_F(LearnStoreTest, catalogue_from_the_signer_lists_only_valid_videos_in_order)
{
    // The list arrives already checked and keeps the signer's order; invalid entries are dropped
    // one by one and do not spoil the rest.
    const auto videos = test::await(store->fetchIndex());
    // Skipped: "dur" 0 and 600.5, a ".png" poster, the repeated id, a non-object.
    ASSERT_EQ(videos.size(), 3u);
    EXPECT_EQ(videos[0].id, u"intro"_s);
    EXPECT_EQ(videos[0].title, u"Intro"_s);
    EXPECT_EQ(videos[0].section, u"Getting started"_s);
    EXPECT_EQ(videos[0].dark.url.toString(), originAt(port) + kFolder + u"intro-v1.mp4"_s);
    EXPECT_EQ(videos[0].light.posterUrl.toString(), originAt(port) + kFolder + u"intro-v1.webp"_s);
    EXPECT_EQ(videos[0].dark.bytes, servedBytes());
    EXPECT_EQ(videos[1].id, u"long-section"_s);
    // A section that is too long or unknown costs the video its section only, not its place in the
    // list.
    EXPECT_EQ(videos[1].section, std::nullopt); // its name has 41 characters
    EXPECT_EQ(videos[2].id, u"ten-minutes"_s);
    EXPECT_EQ(videos[2].section, std::nullopt); // not named in "sections"
    EXPECT_EQ(videos[2].light.durLabel(), u"10:00"_s);
}

TEST_F(LearnStoreTest, unsigned_foreign_or_missing_catalogue_is_refused_with_its_sentence)
{
    // index names the served file, and logged is the exact event expected, as learnEvents() writes
    // it. An empty string means that nothing may be logged.
    struct Row {
        const char* name;
        QString index;
        int status;
        QString sentence;
        std::string logged;
    };
    // A signature of the wrong length and a changed catalogue are treated alike, in sentence and
    // event. A wrong edition and unreadable content are reported to the caller but not logged.
    const std::vector<Row> rows {
        { "signature_of_63_bytes", u"index_sig63.json"_s, 200,
            u"The video index is not signed by Velkani \u2014 nothing shown"_s,
            "index_bad_signature {\"host\":\"relay.test\"}" },
        { "catalogue_changed_after_signing", u"index_tampered.json"_s, 200,
            u"The video index is not signed by Velkani \u2014 nothing shown"_s,
            "index_bad_signature {\"host\":\"relay.test\"}" },
        { "other_edition", u"index_prod.json"_s, 200, u"The video index is for another edition of Velkani"_s, "" },
        { "not_json", u"intro-v1.mp4"_s, 200, u"The video index could not be read"_s, "" },
        { "not_published", u"index.json"_s, 404, u"The videos are not published yet"_s,
            "index_status {\"host\":\"relay.test\",\"status\":404}" },
        { "server_error", u"index.json"_s, 503, u"relay.test answered 503"_s,
            "index_status {\"host\":\"relay.test\",\"status\":503}" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both fields must be set before the fetch, because the handler reads them when the
        // request comes in.
        indexName = row.index;
        status = row.status;
        // Taken anew for each row, so events of earlier rows do not count.
        const size_t from = EventLog::instance().events().size();
        EXPECT_EQ(failureOf(store->fetchIndex()), row.sentence);
        const auto logged = learnEvents(from);
        if (row.logged.empty())
            EXPECT_TRUE(logged.empty());
        else
            EXPECT_EQ(logged, std::vector<std::string> { row.logged });
    }
}

TEST_F(LearnStoreTest, unreachable_origin_is_named_and_logged)
{
    // The temporary store lives until the end of this full expression, and so through the whole
    // await inside failureOf().
    EXPECT_EQ(failureOf(makeStore(originAt(test::closedPort()))->fetchIndex()), u"Could not reach relay.test"_s);
    const auto logged = learnEvents(mark);
    ASSERT_EQ(logged.size(), 1u);
    // rfind() from position 0 tests for a prefix only, as the error text after it can differ
    // between systems.
    EXPECT_EQ(logged[0].rfind("index_unreachable {\"host\":\"relay.test\",\"err\":", 0), 0u) << logged[0];
}

TEST_F(LearnStoreTest, download_that_differs_from_the_catalogue_is_refused)
{
    const qint64 n = servedBytes();
    const QString sha = served(n).sha256;
    const QUrl url = served(n).url;
    // A limit one byte below the real size makes the body too long; n + 1 below makes it too
    // short, and that sentence names both numbers. The third call has the right size, so only the
    // hash can refuse it.
    EXPECT_EQ(failureOf(store->fetchVerified(url, n - 1, sha)),
        u"The video is larger than the index says \u2014 not played"_s);
    EXPECT_EQ(failureOf(store->fetchVerified(url, n + 1, sha)),
        u"The video arrived incomplete ("_s + QString::number(n) + u" of "_s + QString::number(n + 1) + u" bytes)"_s);
    EXPECT_EQ(failureOf(store->fetchVerified(url, n, QString(64, u'0'))),
        u"The video does not match what Velkani signed \u2014 not played"_s);
    // Of the three failures only the wrong hash is logged, and with the bare file name instead of
    // the full URL.
    EXPECT_EQ(learnEvents(mark), std::vector<std::string> { "sha_mismatch {\"url\":\"intro-v1.mp4\"}" });

    std::vector<std::pair<qint64, qint64>> progress;
    const QByteArray body = test::await(
        store->fetchVerified(url, n, sha, [&](qint64 got, qint64 of) { progress.emplace_back(got, of); }));
    EXPECT_EQ(body, OriginFiles::get().file(u"intro-v1.mp4"_s));
    ASSERT_FALSE(progress.empty());
    // The last report has to be complete, with received and expected size equal; how many come
    // before it is left open.
    EXPECT_EQ(progress.back(), std::make_pair(n, n));
}

TEST_F(LearnStoreTest, cached_video_is_reused_and_a_wrong_copy_fetched_again)
{
    const LearnFile file = served(servedBytes());
    const QString path = test::await(store->videoFile(file));
    // The cached file is named after its hash, so a new version of a video gets a path of its own.
    EXPECT_EQ(path, cache.filePath(u"velkani-learn/"_s + file.sha256 + u".mp4"_s));
    EXPECT_EQ(readFile(path), OriginFiles::get().file(u"intro-v1.mp4"_s));
    // Nothing else is in the folder, so no partial download is left beside the finished file.
    EXPECT_EQ(QDir(cache.filePath(u"velkani-learn"_s)).entryList(QDir::Files), QStringList { file.sha256 + u".mp4"_s });
    EXPECT_EQ(videoRequests, 1);
    EXPECT_EQ(learnEvents(mark), std::vector<std::string> { "fetched {\"bytes\":" + std::to_string(file.bytes) + "}" });

    EXPECT_EQ(test::await(store->videoFile(file)), path);
    // The count stays at 1, so the second call was answered from the cache.
    EXPECT_EQ(videoRequests, 1);

    {
        // The copy is overwritten with as many bytes as before, so its size gives nothing away and
        // the store must check the hash. The inner block closes the file, which writes the bytes
        // out before the store reads it.
        QFile damaged(path);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write(QByteArray(file.bytes, 'x'));
    }
    EXPECT_EQ(test::await(store->videoFile(file)), path);
    EXPECT_EQ(videoRequests, 2);
    EXPECT_EQ(readFile(path), OriginFiles::get().file(u"intro-v1.mp4"_s));
}

TEST(LearnFile, duration_label_rounds_to_whole_seconds)
{
    // Seconds are rounded before they are split into minutes: 59.6 becomes 60 and gives 1:00,
    // where splitting first would give 0:60. Seconds always take two digits, as in 0:09.
    const std::vector<std::pair<double, QString>> rows { { 59.6, u"1:00"_s }, { 600, u"10:00"_s }, { 65, u"1:05"_s },
        { 9, u"0:09"_s }, { 0.4, u"0:00"_s } };
    for (const auto& [seconds, label] : rows) {
        SCOPED_TRACE(seconds);
        LearnFile file;
        file.dur = seconds;
        EXPECT_EQ(file.durLabel(), label);
    }
}

} // namespace
