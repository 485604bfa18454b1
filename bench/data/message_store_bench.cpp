// The two reads that must stay fast on a large history, over 100,000
// messages: the newest page of a conversation (the inbox window) and a
// search across every conversation. The same statements and row decoding
// run on the encrypted file and on a plain SQLite file with the same schema
// and cache; the encrypted file is also read through MessageStore itself.
// Prints the times and the encrypted/plain ratios.
//   message_store_bench [directory]   (default: a fresh temporary directory)
#include "app/data/db/cipher_library.h"
#include "app/data/message_row.h"
#include "app/data/message_store.h"
#include "app/data/message_store_internal.h"
#include "bench/support/bench_files.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <random>

using namespace Qt::StringLiterals;
using namespace velkani;

namespace {

// Two files get the same rows from seed(), whose generator starts from a fixed number, and
// measure() then runs the page and search statements on each connection in turn. Once both
// connections are gone and the database thread is drained, measureStore() opens the encrypted file
// again and asks MessageStore for the same two reads. Each path returns a Timings of average
// milliseconds, which main turns into the printed ratios.
constexpr int kMessages = 100000;
constexpr int kPageReads = 200;
constexpr int kSearches = 5;
const QString kKey = u"x'00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978'"_s;
// The statements of MessageStore::loadConversations and searchAllMessages.
constexpr const char* kNewestSql = "SELECT * FROM messages WHERE contact_id = ? ORDER BY sent_ts DESC, id DESC LIMIT ?";
// The pattern starts with a wildcard, so an index on the text cannot narrow it. About 100 of the
// 100,000 messages match, well under the limit of 400, so the limit never ends the search early.
constexpr const char* kSearchSql
    = "SELECT * FROM messages WHERE deleted = 0 AND view_once = 0 AND "
      "(body LIKE ? ESCAPE '\\' OR media_name LIKE ? ESCAPE '\\') ORDER BY ts DESC LIMIT 400";

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void seed(DbConnection& db)
{
    // The fixed seed makes both files hold the same rows, so the ratios compare equal work.
    std::mt19937 random(7);
    static const char* kWords[] = { "hello", "lunch", "meeting", "tomorrow", "photo", "train", "late", "call" };
    // One transaction holds all the inserts, which spares a commit for each message.
    db.transaction([&] {
        db.run(contactInsertSql(), MessageStore::_contactRow(Contact(u"c1"_s, u"C"_s, u"h"_s), 0, kMessages));
        for (int i = 0; i < kMessages; ++i) {
            QString body;
            for (int w = 0; w < 6; ++w)
                body += QString::fromLatin1(kWords[random() % 8]) + u' ';
            // About one message in a thousand holds the searched word.
            if (random() % 1000 == 0)
                body += u"needle"_s;
            // Times rise by one second a message, from 1700000000000 for m0 to 1700099999000 for
            // m99999, so no two messages tie.
            Message m(u"m%1"_s.arg(i), i % 2 == 0, body, 1700000000000 + qint64(i) * 1000);
            m.setWireId(u"w%1"_s.arg(i));
            db.run(messageInsertSql(), MessageStore::_messageRow(u"c1"_s, m));
        }
    });
}

// Averages in milliseconds for one read, not totals.
struct Timings {
    double page = 0;
    double search = 0;
};

// Each read decodes its rows as the store does.
Timings measure(DbConnection& db, const MessageStore& decoder)
{
    Timings out;
    auto start = Clock::now();
    for (int i = 0; i < kPageReads; ++i) {
        // The limit is one row above the inbox window. Decoding sits inside the timed loop, so
        // both files pay for it alike.
        for (const DbRow& row : db.run(kNewestSql, { u"c1"_s, qint64(MessageStore::kInboxWindow) + 1 }))
            (void)decoder._messageFromRow(row);
    }
    out.page = msSince(start) / kPageReads;
    start = Clock::now();
    for (int i = 0; i < kSearches; ++i) {
        // The pattern is bound twice, once for the body and once for the media name.
        for (const DbRow& row : db.run(kSearchSql, { u"%needle%"_s, u"%needle%"_s }))
            (void)decoder._messageFromRow(row);
    }
    out.search = msSince(start) / kSearches;
    return out;
}

// The path is taken by value because a coroutine keeps its own copy across suspensions, where a
// reference could dangle.
QCoro::Task<Timings> measureStore(QString path)
{
    MessageStore store;
    co_await store.openAt(path, kKey);
    Timings out;
    // The clock starts after openAt(), so opening the file is not counted.
    auto start = Clock::now();
    for (int i = 0; i < kPageReads; ++i) {
        // The largest possible time and the id "~", which sorts after every seeded "m" id in
        // ASCII, place the starting point above the whole history, so the page read is the newest
        // one.
        auto task = store.loadOlderMessages(u"c1"_s, std::numeric_limits<qint64>::max(), u"~"_s, false);
        co_await std::move(task);
    }
    out.page = msSince(start) / kPageReads;
    start = Clock::now();
    for (int i = 0; i < kSearches; ++i) {
        auto task = store.searchAllMessages(u"needle"_s);
        co_await std::move(task);
    }
    out.search = msSince(start) / kSearches;
    co_await store.close();
    co_return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A library already named in the environment wins over the bench's own.
    if (qEnvironmentVariableIsEmpty(kDbCipherLibraryEnv))
        qputenv(kDbCipherLibraryEnv, velkani::bench::dbCipherLibrary());
    if (!ensureCipherLibrary()) {
        std::fprintf(stderr, "database library not found\n");
        return 1;
    }
    QTemporaryDir temp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    const QString encryptedPath = dir + u"/bench_encrypted.db"_s;
    const QString plainPath = dir + u"/bench_plain.db"_s;
    // Files left in a named directory by an earlier run would bring their rows along, and seed()
    // inserts the same ids again.
    for (const QString& path : { encryptedPath, plainPath }) {
        for (const QStringView suffix : kDbFileSuffixes)
            QFile::remove(QString(path).append(suffix));
    }
    // Never opened here: it only lends its row decoding to measure().
    const MessageStore decoder;
    Timings encrypted;
    Timings plain;
    {
        // Declared before db, so it is destroyed after the connection whose schema steps were
        // built with it.
        DbProblems problems;
        auto db = openDatabase(encryptedPath, storeSchemaSteps(problems), kKey);
        auto start = Clock::now();
        seed(*db);
        std::printf("seed encrypted: %.0f ms\n", msSince(start));
        // The plain connection takes over the cache size of the encrypted one. The fallback of
        // -2000 means 2000 KiB, as SQLite reads a negative value as KiB.
        const DbRows cache = db->runOnce("PRAGMA cache_size");

        DbConnection plainDb(plainPath);
        plainDb.runOnce("PRAGMA journal_mode = WAL");
        plainDb.runOnce("PRAGMA cache_size = " + std::to_string(cache.front().integerAt(0).value_or(-2000)));
        plainDb.transaction([&] { MessageStore::_onCreate(plainDb, MessageStore::kSchemaVersion); });
        start = Clock::now();
        seed(plainDb);
        std::printf("seed plain:     %.0f ms\n", msSince(start));

        encrypted = measure(*db, decoder);
        plain = measure(plainDb, decoder);
    }
    // The block above has let go of both connections, and the thread is drained before the store
    // opens the same file.
    databaseThread().drain();
    const Timings store = QCoro::waitFor(measureStore(encryptedPath));
    std::printf("%d messages\n", kMessages);
    // The 81 is fixed text, while the real limit is kInboxWindow + 1, so a change of the window
    // needs a change here.
    std::printf("newest page (81 rows): encrypted %.3f ms, plain %.3f ms, ratio %.2f; through MessageStore %.3f ms\n",
        encrypted.page, plain.page, encrypted.page / plain.page, store.page);
    std::printf("search across all:     encrypted %.2f ms, plain %.2f ms, ratio %.2f; through MessageStore %.2f ms\n",
        encrypted.search, plain.search, encrypted.search / plain.search, store.search);
    return 0;
}
