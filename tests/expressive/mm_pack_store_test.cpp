// The published reaction packs against a local https origin: the relay test
// server with a throw-away CA (trusted only by this test's client) serves
// the index and pack files the test writes; a small TLS server of the test
// stalls a body mid-way. Time limits run on the manual clock.
#include "app/expressive/mm_pack_store.h"

#include "app/diag/event_log.h"
#include "app/net/transport/connection_factory.h"
#include "app/net/transport/http_client.h"
#include "app/net/transport/net_error.h"
#include "app/net/transport/resolver.h"
#include "relay/relay_server.h"
#include "tests/relay/test_certs.h"
#include "tests/support/await.h"
#include "tests/support/closed_port.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace velkani::test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Gives 64 lowercase hex digits. The index test turns them to upper case to make an entry that
// must be refused.
QString shaHex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The required fields are valid, with size and checksum taken from the bytes. Two optional ones
// are partly wrong on purpose: of the characters only "Bo" may remain, and stickers of 1.5 must
// read as 0 without costing the entry its place.
Json entryJson(const char* id, const QString& file, const QByteArray& bytes)
{
    return Json { { "id", id }, { "name", std::string("Pack ") + id }, { "version", 2 }, { "file", file },
        { "bytes", bytes.size() }, { "sha256", shaHex(bytes) }, { "characters", Json::array({ "Bo", 5, "" }) },
        { "loops", 3 }, { "stickers", 1.5 } };
}

// A download left running, so the test can move the clock under it.
struct Running {
    // Set last, so whoever sees it true finds either the bytes or the error already stored.
    bool done = false;
    std::optional<QByteArray> bytes;
    std::exception_ptr error;
};

// Both parameters are taken by value and live in the coroutine, so the result stays valid however
// long the download runs. An exception is stored rather than passed on, for the test to examine
// when it chooses.
QCoro::Task<> keep(QCoro::Task<QByteArray> task, std::shared_ptr<Running> out)
{
    try {
        out->bytes = co_await std::move(task);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

// Answers every request with a 200 head announcing `total` bytes and sends
// only `sent` of them, then nothing more.
class StallingOrigin {
public:
    StallingOrigin(qint64 total, QByteArray sent)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // The same certificate as the relay server's, so the client accepts both servers through
        // one CA.
        tls.setLocalCertificate(TestCerts::get().relay.certificate);
        tls.setPrivateKey(TestCerts::get().relay.key);
        m_server.setSslConfiguration(tls);
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, [this, total, sent] {
            // One signal may stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, total, sent] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    // The length announced is the total while fewer bytes follow, and the
                    // connection stays open. The client therefore sees neither the end of the body
                    // nor an error, just silence.
                    socket->write(
                        "HTTP/1.1 200 OK\r\ncontent-length: " + QByteArray::number(total) + "\r\n\r\n" + sent);
                });
            }
        });
        // Port 0 lets the system choose a free port, which port() then reports.
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QSslServer m_server;
};

// Runs a local server under the name relay.test, with a client that accepts the test's CA and a
// store pointed at that server. The handlers read the members below at each request, so a test
// changes what is served by assigning to indexBody, indexStatus or files between calls.
class MmPackStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        relay::Handler index = [this](const relay::RelayRequest&) {
            // Counted before the status is chosen, so a refused request is counted too.
            ++fetches[u"index.json"_s];
            return indexStatus == 200 ? relay::RelayResponse::text(200, indexBody, "application/json")
                                      : relay::RelayResponse::empty(indexStatus);
        };
        server.route("GET", u"/downloads/packs/index.json"_s, std::move(index));
        relay::Handler packs = [this](const relay::RelayRequest& request) {
            // The last part of the path is the key: /downloads/packs/party_1.vlkpack looks up
            // party_1.vlkpack, and a name missing from the map is answered with 404.
            const QString name = request.path.section(u'/', -1);
            ++fetches[name];
            const auto file = files.find(name);
            return file == files.end() ? relay::RelayResponse::empty(404)
                                       : relay::RelayResponse::text(200, file->second, "application/octet-stream");
        };
        server.routePrefix("GET", u"/downloads/packs/"_s, std::move(packs));
        port = server.listen(QHostAddress::LocalHost, 0, TestCerts::get().relay);
        ASSERT_NE(port, 0);
        resolver.set(u"relay.test"_s, { QHostAddress::LocalHost });
        client = std::make_unique<HttpClient>(
            std::make_shared<DirectConnectionFactory>(resolver, TlsTrust { { TestCerts::get().ca } }));
        store = std::make_unique<MmPackStore>(*client, originAt(port));
        // 3000 bytes and the three of "end" make the 3003 that the expected sentences and log
        // lines mention.
        pack = QByteArray(3000, 'p') + QByteArrayLiteral("end");
        files[u"party_1.vlkpack"_s] = pack;
    }

    static QString originAt(quint16 p) { return u"https://relay.test:"_s + QString::number(p); }

    MmPackIndexEntry entryFor(const QByteArray& bytes, const QString& file = u"party_1.vlkpack"_s)
    {
        // Goes through the index's own parser, which has to accept the entry, as the result is
        // dereferenced unchecked. The url always names the fixture's server, even when the entry
        // is handed to a store with another origin.
        return *MmPackIndexEntry::fromJson(entryJson("party", file, bytes), originAt(port));
    }

    template <typename T> QString failureOf(QCoro::Task<T> task)
    {
        try {
            test::await(std::move(task));
        } catch (const MmPackStoreException& e) {
            // Only the store's own exception is turned into text. Another type, such as a
            // NetError, leaves this method and fails the test.
            return e.sentence();
        }
        return u"(no failure)"_s;
    }

    // The packs lines logged since `mark`, as "action {data}".
    static QStringList packLines(size_t mark)
    {
        QStringList lines;
        const auto events = EventLog::instance().events();
        for (size_t i = mark; i < events.size(); ++i) {
            if (events[i].cat == u"packs")
                lines.append(events[i].action + u' ' + QString::fromStdString(events[i].data->dump()));
        }
        return lines;
    }
    static size_t logMark() { return EventLog::instance().events().size(); }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // store goes before the client it uses, and the client before the resolver and the server.
    relay::RelayServer server;
    StaticResolver resolver;
    std::unique_ptr<HttpClient> client;
    std::unique_ptr<MmPackStore> store;
    quint16 port = 0;
    QByteArray indexBody;
    int indexStatus = 200;
    std::map<QString, QByteArray> files;
    std::map<QString, int> fetches;
    QByteArray pack;
};

} // namespace

TEST_F(MmPackStoreTest, the_index_keeps_valid_entries_in_order_and_the_first_of_an_id)
{
    const QByteArray bytes = pack;
    Json bad = Json::array();
    // Starts from a good entry and replaces one field, so a refusal can be traced to that field.
    const auto edited = [&](const char* id, const char* key, Json value) {
        Json e = entryJson(id, u"x.vlkpack"_s, bytes);
        e[key] = std::move(value);
        return e;
    };
    // One byte above 24 MiB, as 24 * 1048576 = 25165824.
    bad.push_back(edited("big", "bytes", 25165825));
    bad.push_back(edited("old", "version", 0));
    bad.push_back(edited("long", "name", std::string(41, 'n')));
    bad.push_back(edited("upper", "sha256", shaHex(bytes).toUpper()));
    bad.push_back(edited("zip", "file", "x.zip"));
    // Here the id is at fault, with its capital letter; the name is a valid one.
    bad.push_back(edited("Caps", "name", "Caps"));
    // A line feed after a good ending. A pattern whose end mark also matches before a final line
    // feed would let this through.
    bad.push_back(edited("lf", "file", "x.vlkpack\n"));
    // The number equals the true size but is written as a real, and a size has to be an integer.
    bad.push_back(edited("size_real", "bytes", 3003.0));
    bad.push_back(5);
    Json packs = Json::array({ entryJson("party", u"party_1.vlkpack"_s, bytes) });
    for (const Json& e : bad)
        packs.push_back(e);
    // Repeats the id "party" with another file. The first entry must win, which the file name
    // checked below shows.
    packs.push_back(entryJson("party", u"other.vlkpack"_s, bytes));
    packs.push_back(entryJson("cats", u"cats-2.0.vlkpack"_s, bytes));
    indexBody = QByteArray::fromStdString(Json { { "v", 1 }, { "packs", packs } }.dump());

    const std::vector<MmPackIndexEntry> entries = test::await(store->fetchIndex());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, u"party");
    EXPECT_EQ(entries[0].file, u"party_1.vlkpack");
    EXPECT_EQ(entries[0].url, originAt(port) + u"/downloads/packs/party_1.vlkpack"_s);
    EXPECT_EQ(entries[0].characters, QStringList { u"Bo"_s });
    EXPECT_EQ(entries[0].loops, 3);
    EXPECT_EQ(entries[0].stickers, 0);
    EXPECT_EQ(entries[0].version, 2);
    EXPECT_EQ(entries[1].id, u"cats");

    // An empty list is a valid index and gives no entries, unlike the texts below, which are
    // errors.
    for (const QByteArray& text : { QByteArray(R"({"v":1,"packs":[]})") }) {
        indexBody = text;
        EXPECT_TRUE(test::await(store->fetchIndex()).empty());
    }
    // A version other than 1, packs that are no array, a top level that is no object and text that
    // is no JSON all end in the same sentence.
    for (const QByteArray& text : { QByteArray(R"({"v":2,"packs":[]})"), QByteArray(R"({"v":1,"packs":{}})"),
             QByteArray(R"([1])"), QByteArray("not json") }) {
        SCOPED_TRACE(text.toStdString());
        indexBody = text;
        EXPECT_EQ(failureOf(store->fetchIndex()), u"The pack index could not be read");
    }
}

TEST_F(MmPackStoreTest, unreachable_and_refusing_sites_give_their_sentences_and_log_lines)
{
    const QString host = u"relay.test"_s;
    size_t mark = logMark();
    indexStatus = 404;
    EXPECT_EQ(failureOf(store->fetchIndex()), u"No reaction packs are published yet");
    // A 404 for the index means that nothing is published and has its own sentence; another status
    // is named together with the host.
    indexStatus = 500;
    EXPECT_EQ(failureOf(store->fetchIndex()), u"relay.test answered 500");
    EXPECT_EQ(packLines(mark),
        (QStringList { uR"(index_status {"host":"relay.test","status":404})"_s,
            uR"(index_status {"host":"relay.test","status":500})"_s }));

    mark = logMark();
    // Nothing listens on this port. The entry's url still names the running server, so the failure
    // expected of the download shows that its address comes from the store's origin and not from
    // the url.
    MmPackStore closed(*client, originAt(closedPort()));
    EXPECT_EQ(failureOf(closed.fetchIndex()), u"Could not reach relay.test");
    EXPECT_EQ(failureOf(closed.download(entryFor(pack))), u"Could not reach relay.test");
    EXPECT_EQ(packLines(mark),
        (QStringList { uR"(index_unreachable {"host":"relay.test","err":"NetError"})"_s,
            uR"(download_unreachable {"id":"party","err":"NetError"})"_s }));

    mark = logMark();
    // A valid file name that the server does not have: for a pack, a 404 names the pack and is no
    // "not published" message.
    MmPackIndexEntry missing = entryFor(pack, u"gone.vlkpack"_s);
    EXPECT_EQ(failureOf(store->download(missing)), host + u" answered 404 for Pack party"_s);
    EXPECT_EQ(packLines(mark), QStringList { uR"(download_status {"id":"party","status":404})"_s });
}

TEST_F(MmPackStoreTest, a_site_that_is_not_https_is_never_asked)
{
    const size_t mark = logMark();
    // The port belongs to the running server, so the scheme is the one thing that can stop the
    // request.
    MmPackStore plain(*client, u"http://relay.test:"_s + QString::number(port));
    EXPECT_EQ(failureOf(plain.fetchIndex()), u"Could not reach relay.test");
    EXPECT_EQ(failureOf(plain.download(entryFor(pack))), u"Could not reach relay.test");
    // An entry whose file is not a pack file name never becomes an address.
    MmPackIndexEntry escaping = entryFor(pack);
    // Changed after parsing, so the check made when the index is read cannot help: download() has
    // to check the name itself.
    escaping.file = u"../index.json"_s;
    EXPECT_EQ(failureOf(store->download(escaping)), u"Could not reach relay.test");
    // The log lines alone would not prove it; the server's empty count shows that no request
    // arrived.
    EXPECT_TRUE(fetches.empty());
    EXPECT_EQ(packLines(mark),
        (QStringList { uR"(index_unreachable {"host":"relay.test","err":"RefusedAddress"})"_s,
            uR"(download_unreachable {"id":"party","err":"RefusedAddress"})"_s,
            uR"(download_unreachable {"id":"party","err":"RefusedAddress"})"_s }));
}

TEST_F(MmPackStoreTest, a_good_pack_arrives_whole_with_growing_progress_against_one_total)
{
    const size_t mark = logMark();
    std::vector<std::pair<qint64, qint64>> progress;
    const MmPackIndexEntry entry = entryFor(pack);
    const QByteArray bytes = test::await(
        store->download(entry, [&](qint64 received, qint64 total) { progress.emplace_back(received, total); }));
    EXPECT_EQ(bytes, pack);

    // The checksum as the system's sha256sum computes it.
    QTemporaryDir dir;
    QFile file(dir.filePath(u"pack"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing writes out what is buffered, so the tool started next reads the whole pack.
    file.close();
    QProcess sum;
    sum.start(u"sha256sum"_s, { file.fileName() });
    ASSERT_TRUE(sum.waitForFinished(10000));
    // The tool prints the 64 digits first and the file name after them, so the rest is cut off.
    EXPECT_EQ(QString::fromLatin1(sum.readAllStandardOutput().left(64)), entry.sha256);

    ASSERT_FALSE(progress.empty());
    // Every call must give the index's size as the total, and the received count must rise
    // strictly, so a repeated value fails as well. The last one is the full 3003.
    for (size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].second, pack.size());
        if (i > 0) {
            EXPECT_GT(progress[i].first, progress[i - 1].first);
        }
    }
    EXPECT_EQ(progress.back().first, pack.size());
    EXPECT_EQ(packLines(mark), QStringList { uR"(downloaded {"id":"party","v":2,"bytes":3003})"_s });
}

TEST_F(MmPackStoreTest, a_pack_of_the_wrong_size_or_checksum_is_not_kept)
{
    // Made once from the true pack, so in each row the served bytes alone disagree with it.
    const MmPackIndexEntry entry = entryFor(pack);
    const struct {
        const char* name;
        QByteArray served;
        QString sentence;
    } rows[] = {
        { "one byte too many", pack + 'x', u"Pack party is larger than the index says \u2014 not kept"_s },
        { "an early end", pack.first(1000), u"Pack party arrived incomplete (1000 of 3003 bytes)"_s },
        { "a wrong checksum", QByteArray(pack).replace(0, 1, "q"),
            u"Pack party does not match its published checksum \u2014 not kept"_s },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        files[u"party_1.vlkpack"_s] = row.served;
        const size_t mark = logMark();
        EXPECT_EQ(failureOf(store->download(entry)), row.sentence);
        const QStringList lines = packLines(mark);
        EXPECT_FALSE(lines.join(u'\n').contains(u"downloaded"));
        // The mismatch line belongs to the checksum row and must be absent from the two rows about
        // size.
        EXPECT_EQ(lines.contains(uR"(download_sha_mismatch {"id":"party"})"_s), row.sentence.contains(u"checksum"));
    }
}

TEST_F(MmPackStoreTest, a_stalled_body_ends_at_the_stall_limit_with_the_transport_time_out)
{
    // In place before the download starts, so that the stall limit is measured on this clock and
    // the test need not wait in real time.
    ManualClock clock;
    StallingOrigin stalling(pack.size(), pack.first(100));
    MmPackStore stalled(*client, originAt(stalling.port()));
    int pieces = 0;
    auto running = std::make_shared<Running>();
    auto downloading = keep(stalled.download(entryFor(pack), [&](qint64, qint64) { ++pieces; }), running);
    // Some of the body must have arrived first, or the test would measure the wait for an answer
    // and not a stall within the body.
    VELKANI_WAIT_TRUE(pieces > 0);
    // One second short of the limit the download must still be running. Draining the events lets a
    // limit that fires too early show itself.
    clock.advance(MmPackStore::kStallLimit - 1s);
    drainEvents();
    EXPECT_FALSE(running->done);
    clock.advance(1s);
    VELKANI_WAIT_TRUE(running->done);
    ASSERT_TRUE(running->error);
    // The time-out comes out as the transport's own NetError and not as one of the store's
    // sentences, which is why failureOf() is not used here.
    try {
        std::rethrow_exception(running->error);
    } catch (const NetError& error) {
        EXPECT_EQ(error.kind(), NetError::Kind::TimedOut);
    } catch (const std::exception& other) {
        ADD_FAILURE() << "failed with " << other.what();
    }
}

TEST(MmPackIndexEntryLabel, size_label_reads_megabytes_with_one_decimal)
{
    const struct {
        qint64 bytes;
        // A megabyte here is 1048576 bytes: 1572864 / 1048576 = 1.5. A single byte still gives a
        // label, "0.0 MB", and the last row is the largest size an index entry may have.
        const char* label;
    } rows[] = { { 1048576, "1.0 MB" }, { 1572864, "1.5 MB" }, { 2621440, "2.5 MB" }, { 1, "0.0 MB" },
        { 25165824, "24.0 MB" } };
    for (const auto& row : rows) {
        MmPackIndexEntry entry;
        entry.bytes = row.bytes;
        EXPECT_EQ(entry.sizeLabel(), QString::fromLatin1(row.label)) << row.bytes;
    }
}

} // namespace velkani::test
