// Plain SQLite against the cipher layer on one workload, in the same run:
// 100,000 inserts in transactions of 1,000, then indexed reads of 80-row
// pages and full scans. Prints the times and the encrypted/plain ratios.
//   dbcipher_bench [directory]   (default: the current directory)
#include "libs/dbcipher/velkani_dbcipher.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

namespace {

// Each call of runWorkload() builds a new database, times the inserts, reopens the file and times
// the page reads and scans. For every cache size main runs it once plain and once encrypted and
// prints the two Timings side by side. The random generator restarts from the same number in each
// call, so both sides write the same rows and ask for the same pages. A failure seen by check()
// ends the whole process.
constexpr int kRows = 100000;
// Must divide kRows evenly, as 100,000 / 1,000 gives 100 full transactions. With a remainder the
// last COMMIT would never run and those rows would be rolled back on close.
constexpr int kRowsPerTransaction = 1000;
constexpr int kPageReads = 5000;
constexpr int kPageRows = 80;
constexpr int kScans = 5;
constexpr int kConversations = 50;

// Total seconds for each phase, not for one operation.
struct Timings {
    double insert = 0;
    double pages = 0;
    double scans = 0;
};

// Row and done count as success because sqlite3_step() returns them. Without a connection the
// message comes from the result code alone.
void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
        std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        std::exit(1);
    }
}

sqlite3* open(const std::string& path, bool encrypted, int cacheKiB)
{
    sqlite3* db = nullptr;
    // Null picks SQLite's default VFS, while the plain run names "unix" so that its pages go
    // straight to the operating system's files.
    check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, encrypted ? nullptr : "unix"),
        db, "open");
    if (encrypted) {
        // The key has to be set before the settings below, since switching to WAL already reads
        // the database. The doubled quotes inside the SQL literal leave the key in its x'...'
        // form.
        check(sqlite3_exec(db,
                  "PRAGMA cipher = 'sqlcipher'; PRAGMA legacy = 4; PRAGMA key = "
                  "'x''2dd29ca851e7b56e4697b0e1f08507293d761a05ce4d1b628663f411a8086d99''';",
                  nullptr, nullptr, nullptr),
            db, "key");
    }
    // A negative cache_size counts KiB instead of pages, so 2000 becomes -2000. It lasts only as
    // long as the connection, so each open sets it again.
    const std::string settings = "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                                 "PRAGMA cache_size = -"
        + std::to_string(cacheKiB) + ";";
    check(sqlite3_exec(db, settings.c_str(), nullptr, nullptr, nullptr), db, "settings");
    return db;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

Timings runWorkload(const std::string& path, bool encrypted, int cacheKiB)
{
    // The side files go too, as an old WAL must not sit beside a new database. Removing a file
    // that does not exist is no error.
    for (const char* suffix : { "", "-wal", "-shm" })
        std::filesystem::remove(path + suffix);
    Timings t;
    std::mt19937 random(42);
    sqlite3* db = open(path, encrypted, cacheKiB);
    check(sqlite3_exec(db,
              "CREATE TABLE messages(id INTEGER PRIMARY KEY, conv TEXT, ts INTEGER, "
              "body TEXT); CREATE INDEX messages_conv_ts ON messages(conv, ts);",
              nullptr, nullptr, nullptr),
        db, "schema");
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO messages(conv, ts, body) VALUES(?, ?, ?)", -1, &insert, nullptr), db,
        "prepare insert");
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRows; ++i) {
        // BEGIN runs at rows 0, 1000, 2000 and so on, and the matching COMMIT at 999, 1999, 2999.
        if (i % kRowsPerTransaction == 0)
            check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
        const std::string conv = "conv-" + std::to_string(random() % kConversations);
        // Bodies are 60 to 179 letters long, about 12 MB of text in all.
        std::string body(60 + random() % 120, ' ');
        for (char& c : body)
            c = static_cast<char>('a' + random() % 26);
        sqlite3_bind_text(insert, 1, conv.c_str(), -1, SQLITE_TRANSIENT);
        // The row number serves as the time, so times are unique and rise with the inserts.
        sqlite3_bind_int64(insert, 2, i);
        sqlite3_bind_text(insert, 3, body.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
        if (i % kRowsPerTransaction == kRowsPerTransaction - 1)
            check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    }
    // Taken before the close, so the checkpoint that closing the last connection runs is not
    // counted. Making the random text is counted, equally on both sides.
    t.insert = seconds(start);
    // Statements are finalized first, because sqlite3_close() refuses to close a connection that
    // still has one.
    sqlite3_finalize(insert);
    sqlite3_close(db);

    // A fresh connection: SQLite's page cache is cold, the OS cache warm.
    db = open(path, encrypted, cacheKiB);
    sqlite3_stmt* page = nullptr;
    check(sqlite3_prepare_v2(db,
              "SELECT id, body FROM messages WHERE conv = ? AND ts < ? "
              "ORDER BY ts DESC LIMIT ?",
              -1, &page, nullptr),
        db, "prepare page");
    start = std::chrono::steady_clock::now();
    // Adds up what the reads return, so that a run which read nothing is noticed at the end.
    long long seen = 0;
    for (int i = 0; i < kPageReads; ++i) {
        const std::string conv = "conv-" + std::to_string(random() % kConversations);
        sqlite3_bind_text(page, 1, conv.c_str(), -1, SQLITE_TRANSIENT);
        // A conversation gets about one row in fifty, so a random time below roughly 4,000 leaves
        // fewer than 80 older rows. About four pages in a hundred are therefore short.
        sqlite3_bind_int64(page, 2, random() % kRows);
        sqlite3_bind_int(page, 3, kPageRows);
        while (sqlite3_step(page) == SQLITE_ROW)
            seen += sqlite3_column_bytes(page, 1);
        sqlite3_reset(page);
    }
    t.pages = seconds(start);
    sqlite3_finalize(page);

    sqlite3_stmt* scan = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT count(*), sum(length(body)) FROM messages", -1, &scan, nullptr), db,
        "prepare scan");
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kScans; ++i) {
        // An aggregate without grouping gives a single row, so this one step does the whole scan.
        check(sqlite3_step(scan), db, "scan");
        seen += sqlite3_column_int64(scan, 1);
        sqlite3_reset(scan);
    }
    t.scans = seconds(start);
    sqlite3_finalize(scan);
    sqlite3_close(db);
    if (seen == 0)
        std::fprintf(stderr, "no rows read\n");
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path dir = argc > 1 ? argv[1] : ".";
    // Runs before the first connection is opened, encrypted or plain.
    if (velkani_dbcipher_init() != SQLITE_OK) {
        std::fprintf(stderr, "velkani_dbcipher_init failed\n");
        return 1;
    }
    std::printf("workload: %d inserts in transactions of %d; %d indexed reads of %d rows; "
                "%d full scans (WAL, synchronous=NORMAL)\n",
        kRows, kRowsPerTransaction, kPageReads, kPageRows, kScans);
    // SQLite's default page cache (2 MiB) holds a small part of the ~16 MiB
    // database, so most page visits read, and decrypt, a page; the app's
    // cache (kDbCacheKiB) holds most of it, and a cache that holds the
    // database decrypts each page once.
    for (const int cacheKiB : { 2000, 16384, 65536 }) {
        const Timings plain = runWorkload((dir / "bench_plain.db").string(), false, cacheKiB);
        const Timings enc = runWorkload((dir / "bench_encrypted.db").string(), true, cacheKiB);
        std::printf("\ncache_size %d KiB\n%-14s %10s %10s %8s\n", cacheKiB, "phase", "plain s", "cipher s", "ratio");
        // The ratio is cipher time over plain time: 3 s against 2 s prints 1.50x, and above 1 the
        // cipher is slower.
        const auto row = [](const char* name, double p, double e) {
            std::printf("%-14s %10.3f %10.3f %7.2fx\n", name, p, e, e / p);
        };
        row("inserts", plain.insert, enc.insert);
        row("page reads", plain.pages, enc.pages);
        row("full scans", plain.scans, enc.scans);
    }
    for (const char* name : { "bench_plain.db", "bench_encrypted.db" }) {
        for (const char* suffix : { "", "-wal", "-shm" })
            std::filesystem::remove(dir / (std::string(name) + suffix));
    }
    return 0;
}
