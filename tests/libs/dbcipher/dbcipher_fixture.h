#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace velkani::test {

// A raw key as the key pragma takes it: x'<64 hex digits>'.
inline constexpr const char* kRawKey = "x'00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978'";
inline constexpr const char* kRawKeyHex = "00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978";
inline constexpr const char* kOtherRawKey = "x'ffeeddccbbaa99887766554433221100fedcba9876543210f0e1d2c3b4a59687'";

// An open connection, closed on destruction.
class Connection {
public:
    // Opens through the default VFS (the cipher VFS after init), or `vfs`.
    explicit Connection(const QString& path, const char* vfs = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* get() const { return m_db; }
    // Runs the statements; the result code of the first failure.
    int exec(const std::string& sql);
    // The first column of every row; fails the test on an error.
    std::vector<std::string> column(const std::string& sql);
    std::string text(const std::string& sql);
    std::string error() const { return sqlite3_errmsg(m_db); }
    // The app's keying steps in order: cipher, legacy and key pragmas, the
    // version query and the first page read. The code of the first failing
    // step, SQLITE_OK when all succeed.
    int key(const std::string& key);

private:
    sqlite3* m_db = nullptr;
};

// The key pragma's quoting: wrapped in single quotes, inner quotes doubled.
std::string quoteKey(const std::string& text);

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

struct ProcessResult {
    int exitCode = -1;
    QString out;
    QString err;
};
ProcessResult runProcess(const QString& program, const QStringList& args);
// The independent SQLCipher 4 reader: decrypts `database` into `plainCopy`.
ProcessResult runChecker(const QString& database, const QString& plainCopy, const QStringList& keyArgs);

// The crash helper: `mode` is the journal mode. It commits 1,000 rows holding
// `marker`, leaves a larger transaction open and is killed with SIGKILL.
void runKilledWriter(const QString& database, const char* mode, const QByteArray& marker);
// Copies the database and its -wal as they are now: what a crash of the
// writer, or a copy taken while it runs, leaves.
void copyWithWal(const QString& from, const QString& to);

// What the WAL reporter (an independent reading of the WAL format) found:
// frames of the current log, and how many carry a checksum that continues
// the stored chain over the stored, encrypted page, or that equals the
// checksum over the decrypted page.
struct WalChecksumReport {
    int frames = -1;
    int overStored = -1;
    int overPlain = -1;
};
WalChecksumReport reportWalChecksums(const QString& database);

// The reference implementation of the format (an npm package), run by
// oracle/oracle.mjs. Empty when it is installed, else what is missing.
QString referenceMissing();
ProcessResult runReference(const QStringList& args);
// The reference opens the database (and its -wal), answers the query's
// first value and its integrity check, then closes it, which checkpoints.
struct ReferenceRead {
    QString value;
    QString integrity;
    qint64 walBytesWhileOpen = -1;
};
ReferenceRead referenceRead(const QString& database, const QString& query);

// Writes `rows` rows into table t (created when missing) through an open
// keyed connection, some large enough for overflow pages, with an index.
void writeRows(Connection& db, int rows, const std::string& marker);
// All rows of t as one text, to compare two copies of a database.
std::string dumpRows(Connection& db);

class DbCipherTest : public ::testing::Test {
protected:
    void SetUp() override;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

} // namespace velkani::test
