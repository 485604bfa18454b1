#pragma once

// Message store tests: a private application-support folder, the database
// library loaded the way the app loads it, a manual clock for set-aside
// stamps, a raw keyed connection for writing and reading files behind the
// store's back, and the independent SQLCipher 4 reader.

#include "app/data/message_store.h"
#include "tests/support/manual_clock.h"
#include "tests/support/qt_printers.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ostream>
#include <string>
#include <vector>

namespace velkani::test {

// A raw 32-byte key in the text form the key pragma takes, and its hex.
inline const QString kStoreKey = QStringLiteral("x'00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978'");
inline constexpr const char* kStoreKeyHex = "00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978";
inline const QString kOtherKey = QStringLiteral("x'ffeeddccbbaa99887766554433221100fedcba9876543210f0e1d2c3b4a59687'");

// One connection outside the store: keyed with the cipher's pragmas, or plain
// (through SQLite's own file layer) when `key` is empty.
class RawDb {
public:
    RawDb(const QString& path, const QString& key);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // Runs the statements; SQLITE_OK or the first failure's code.
    int exec(const std::string& sql);
    // The first column of every row, NULL as "<null>"; fails the test on error.
    std::vector<std::string> column(const std::string& sql);
    std::string text(const std::string& sql);
    std::string error() const { return sqlite3_errmsg(m_db); }
    // Column names of `table` in their stored order.
    std::vector<std::string> columns(const std::string& table);

private:
    sqlite3* m_db = nullptr;
};

struct Problem {
    QString operation;
    QString detail;
    bool operator==(const Problem&) const = default;
};
inline void PrintTo(const Problem& p, std::ostream* out)
{
    *out << '(' << p.operation.toStdString() << ", " << p.detail.toStdString() << ')';
}

class MessageStoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The account's database file in the private folder.
    QString dbPath() const;
    QString folder() const;
    // A store whose problems land in `problems`.
    void watch(MessageStore& store);
    // Writes data_fixtures/<name>.sql into `path` through a keyed connection.
    void buildFixture(const QString& path, const QString& name, const QString& key = kStoreKey);
    // The folder's file names, sorted.
    QStringList files() const;
    // Decrypts `path` with the independent reader into a plain copy; its path.
    QString plainCopy(const QString& path,
        const QStringList& keyArgs = { QStringLiteral("--raw-key"), QString::fromLatin1(kStoreKeyHex) });

    ManualClock clock;
    std::vector<Problem> problems;

private:
    QTemporaryDir m_home;
    QByteArray m_oldDataHome;
};

// The heap in use across every allocator arena, the database thread's among
// them, in MiB.
double heapInUseMiB();

QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);

} // namespace velkani::test
