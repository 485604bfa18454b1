#pragma once

// Opening an encrypted SQLite database: keying a connection with the cipher,
// the schema step chosen by the file's user_version, and the check that the
// file on disk is not plain SQLite. Knows nothing of what the tables hold.
// Everything here blocks and runs on the database thread.

#include "app/data/db/db_connection.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velkani {

// The connection tuning the database library advises: encrypted page reads
// are bound by their HMAC, so a page cache (in KiB, as the negative
// cache_size form takes it) larger than SQLite's default saves most of them;
// temporary tables stay in memory rather than in encrypted temporary files.
// 4 MiB keeps a chat's pages and the inbox as fast as four times that did,
// which filled while the start's reads ran and a long chat paged back, and
// so stood in the process's memory; only searches across every chat run
// back to back, each reading the whole file, find fewer pages still cached.
inline constexpr int kDbCacheKiB = 4096;

// The keying statements of the cipher and their quoting. No instances.
class CipherKeying {
public:
    CipherKeying() = delete;

    // Throws StoreCipherUnavailable "no passphrase" for an empty key and
    // "passphrase contains NUL" for one holding the character NUL.
    static void checkPassphrase(const QString& key);
    // The three keying statements, in order: cipher, legacy, key.
    static std::vector<std::string> pragmas(const QString& key);
    static std::string keyPragma(const QString& key);
    // `text` in single quotes, each inner single quote doubled.
    static std::string quote(const QString& text);
};

// Executes one SQL statement on the connection being keyed; yields its rows.
using StatementRunner = std::function<DbRows(const std::string& sql)>;

// Keys one connection: checks the key, runs the three keying statements, asks
// the cipher library's version and reads the first page. Keying failures
// throw StoreCipherUnavailable, a failing statement being logged with its
// step number and result code only; a failure of the page read (wrong key,
// damaged file) passes up as it came.
void keyConnection(const StatementRunner& run, const QString& key);

// Frees the cached pages no statement holds: after a read through most of
// the file (see ScanPageCache) and once the database is idle, when the pages
// would otherwise stay resident though the reads that follow want few of
// them.
void releasePageCache(DbConnection& db);

// The page cache of one read through most of the file, for as long as it
// lives: such a read visits each page about once, so a small cache serves it
// as well as the connection's own would, which it would fill to the limit.
// At the end the connection's own limit is back and the read's pages are
// freed.
class ScanPageCache {
public:
    explicit ScanPageCache(DbConnection& db);
    ~ScanPageCache();
    ScanPageCache(const ScanPageCache&) = delete;
    ScanPageCache& operator=(const ScanPageCache&) = delete;

    static constexpr int kKiB = 1024;

private:
    DbConnection& m_db;
};

// True exactly when the file's first 16 bytes are the plain SQLite header
// "SQLite format 3" and a zero byte; false for a missing or shorter file.
bool fileIsPlaintextSqlite(const QString& path);

// The application-support folder, where the databases lie. Throws
// AppSupportUnavailable when the platform names none.
QString getDatabasesPath();

// The schema steps of one opening. Both run inside the opening transaction.
struct SchemaSteps {
    int version = 0;
    // For a file whose user_version is 0.
    std::function<void(DbConnection&, int version)> onCreate;
    // For a file whose user_version lies between 1 and version - 1.
    std::function<void(DbConnection&, int oldVersion, int newVersion)> onUpgrade;
};

// Opens the database at `path` keyed with `key`: keying, then in one
// transaction the schema step by the stored user_version (0 creates, older
// upgrades, equal does nothing), stamping `version` unless it was equal; a
// failing step rolls back. A file with a newer user_version throws
// SchemaFromFuture and is left as it was. Then the connection is tuned, the
// journal set to WAL, and the opening fails with StoreCipherUnavailable
// "store file is not encrypted" when the file begins with the plain header.
// One connection per path: opening a path that is already open answers that
// connection, which closes when its last holder lets go.
std::shared_ptr<DbConnection> openDatabase(const QString& path, const SchemaSteps& steps, const QString& key);

} // namespace velkani
