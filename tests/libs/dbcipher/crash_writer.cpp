// Helper for the crash tests: commits 1,000 rows holding a marker text
// without a checkpoint, leaves a larger transaction open with its pages
// spilled to disk, reports "ready" and waits to be killed.
//   dbcipher_crash_writer <database> <wal|delete> <key> <marker>
#include "libs/dbcipher/velkani_dbcipher.h"

#include <sqlite3.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

bool run(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "%s: %s\n", sql.c_str(), error ? error : "?");
    sqlite3_free(error);
    return false;
}

std::string quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    return quoted + "'";
}

bool insertRows(sqlite3* db, int count, const std::string& marker)
{
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO rows(body) VALUES(?)", -1, &insert, nullptr) != SQLITE_OK)
        return false;
    bool ok = true;
    for (int i = 0; ok && i < count; ++i) {
        const std::string body = marker + " " + std::to_string(i) + std::string(200, '.');
        sqlite3_bind_text(insert, 1, body.c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const std::string mode = argv[2];
    const std::string key = argv[3];
    const std::string marker = argv[4];
    sqlite3* db = nullptr;
    if (velkani_dbcipher_init() != SQLITE_OK
        || sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        return 3;
    const bool ready = run(db, "PRAGMA cipher = 'sqlcipher'") && run(db, "PRAGMA legacy = 4")
        && run(db, "PRAGMA key = " + quote(key)) && run(db, "SELECT count(*) FROM sqlite_master")
        && run(db, "PRAGMA journal_mode = " + mode) && run(db, "PRAGMA wal_autocheckpoint = 0")
        && run(db, "PRAGMA cache_size = 10") && run(db, "CREATE TABLE rows(id INTEGER PRIMARY KEY, body TEXT)");
    if (!ready)
        return 4;
    for (int batch = 0; batch < 10; ++batch) {
        if (!run(db, "BEGIN") || !insertRows(db, 100, marker) || !run(db, "COMMIT"))
            return 5;
    }
    // Never committed: with the small cache its pages reach the files.
    if (!run(db, "BEGIN") || !insertRows(db, 2000, marker))
        return 6;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        pause();
}
