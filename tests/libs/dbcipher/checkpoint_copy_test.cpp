// A checkpoint copies pages from the -wal into the database: a page this
// connection logged and that is unchanged since goes in as the log holds it,
// without a second encryption; a page changed since it was logged is never
// written or read from the stale copy; and only a bounded number of logged
// pages is kept.
#include "libs/dbcipher/dbcipher_constants.h"
#include "tests/libs/dbcipher/dbcipher_fixture.h"
#include "tests/support/prerequisite.h"

#include <map>
#include <optional>

namespace velkani::test {
namespace {

using dbcipher::kPageSize;
using dbcipher::kWalFrameHeaderSize;
using dbcipher::kWalFrameSize;
using dbcipher::kWalHeaderSize;

std::uint32_t bigEndian32(const QByteArray& bytes, qsizetype at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// The stored page of the latest frame of each page in the log's committed
// frames.
std::map<std::uint32_t, QByteArray> latestLoggedPages(const QByteArray& wal)
{
    std::map<std::uint32_t, QByteArray> committed;
    std::map<std::uint32_t, QByteArray> pending;
    const QByteArray salts = wal.mid(16, 8);
    for (qsizetype at = kWalHeaderSize; at + kWalFrameSize <= wal.size(); at += kWalFrameSize) {
        if (wal.mid(at + 8, 8) != salts)
            break;
        pending[bigEndian32(wal, at)] = wal.mid(at + kWalFrameHeaderSize, kPageSize);
        if (bigEndian32(wal, at + 4) != 0) {
            for (auto& [pgno, page] : pending)
                committed[pgno] = page;
            pending.clear();
        }
    }
    return committed;
}

// How many of the logged pages the database file holds byte for byte.
int pagesCopiedAsLogged(const QString& db, const std::map<std::uint32_t, QByteArray>& logged)
{
    const QByteArray file = readFile(db);
    int same = 0;
    for (const auto& [pgno, page] : logged)
        same += file.mid(qsizetype(pgno - 1) * kPageSize, kPageSize) == page ? 1 : 0;
    return same;
}

// The independent reader decrypts every page and the copy holds `rows`.
void expectIndependentReadOf(const QString& db, const QString& plain, const std::string& rows)
{
    const ProcessResult check = runChecker(db, plain, { QStringLiteral("--raw-key"), QString::fromLatin1(kRawKeyHex) });
    ASSERT_EQ(check.exitCode, 0) << check.err.toStdString();
    Connection copy(plain, "unix");
    EXPECT_EQ(copy.text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(dumpRows(copy), rows);
}

class CheckpointCopyTest : public DbCipherTest {
protected:
    void openLogging(Connection& c)
    {
        ASSERT_EQ(c.key(kRawKey), SQLITE_OK) << c.error();
        ASSERT_EQ(c.exec("PRAGMA journal_mode = wal; PRAGMA wal_autocheckpoint = 0"), SQLITE_OK) << c.error();
    }
};

TEST_F(CheckpointCopyTest, checkpoint_copies_logged_pages_without_encrypting_them_again)
{
    const QString db = path(QStringLiteral("copied.db"));
    Connection c(db);
    ASSERT_NO_FATAL_FAILURE(openLogging(c));
    ASSERT_NO_FATAL_FAILURE(writeRows(c, 300, "copied"));
    ASSERT_EQ(c.exec("UPDATE t SET body = body || ' changed' WHERE id % 7 = 0"), SQLITE_OK) << c.error();
    const std::string rows = dumpRows(c);
    const auto logged = latestLoggedPages(readFile(db + QStringLiteral("-wal")));
    ASSERT_GT(logged.size(), 20u);

    ASSERT_EQ(c.exec("PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK) << c.error();
    EXPECT_EQ(pagesCopiedAsLogged(db, logged), static_cast<int>(logged.size()));
    ASSERT_NO_FATAL_FAILURE(expectIndependentReadOf(db, path(QStringLiteral("plain.db")), rows));

    if (const QString missing = referenceMissing(); !missing.isEmpty())
        VELKANI_SKIP_OR_FAIL(missing.toStdString());
    const ReferenceRead read = referenceRead(db, QStringLiteral("SELECT count(*) FROM t"));
    EXPECT_EQ(read.value, u"300");
    EXPECT_EQ(read.integrity, u"ok");
}

TEST_F(CheckpointCopyTest, logged_pages_kept_for_the_checkpoint_are_bounded)
{
    const QString db = path(QStringLiteral("large.db"));
    Connection c(db);
    ASSERT_NO_FATAL_FAILURE(openLogging(c));
    // One row per page: three times as many pages as are kept.
    const std::string rows = std::to_string(3 * dbcipher::kLoggedPagesCapacity);
    ASSERT_EQ(c.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, n INTEGER, body TEXT);"
                     "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < "
                  + rows + ") INSERT INTO t SELECT i, i, hex(randomblob(1800)) FROM r"),
        SQLITE_OK)
        << c.error();
    const std::string dump = dumpRows(c);
    const auto logged = latestLoggedPages(readFile(db + QStringLiteral("-wal")));
    ASSERT_GT(logged.size(), 2u * dbcipher::kLoggedPagesCapacity);

    ASSERT_EQ(c.exec("PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK) << c.error();
    // The pages logged last went in as logged, every other one encrypted
    // afresh.
    EXPECT_EQ(pagesCopiedAsLogged(db, logged), dbcipher::kLoggedPagesCapacity);
    ASSERT_NO_FATAL_FAILURE(expectIndependentReadOf(db, path(QStringLiteral("plain.db")), dump));
}

// Ways a page changes after this connection logged it, other than through
// its own later committed frames.
struct StaleCase {
    const char* name;
    enum { OtherConnection, RolledBackSpill } kind;
};

void PrintTo(const StaleCase& item, std::ostream* out)
{
    *out << item.name;
}

class StalePageTest : public CheckpointCopyTest, public ::testing::WithParamInterface<StaleCase> { };

TEST_P(StalePageTest, page_changed_between_logging_and_checkpoint_is_not_taken_from_the_stale_copy)
{
    const QString db = path(QStringLiteral("stale.db"));
    std::string rows;
    {
        Connection c(db);
        ASSERT_NO_FATAL_FAILURE(openLogging(c));
        ASSERT_NO_FATAL_FAILURE(writeRows(c, 400, "logged"));
        // Open until the checkpoint, so that the checkpoint is this
        // connection's and not the other's on closing.
        std::optional<Connection> other;
        switch (GetParam().kind) {
        case StaleCase::OtherConnection:
            other.emplace(db);
            ASSERT_EQ(other->key(kRawKey), SQLITE_OK) << other->error();
            ASSERT_EQ(other->exec("PRAGMA wal_autocheckpoint = 0"), SQLITE_OK);
            ASSERT_EQ(other->exec("UPDATE t SET body = 'changed elsewhere ' || id"), SQLITE_OK) << other->error();
            break;
        case StaleCase::RolledBackSpill:
            // A transaction larger than the page cache logs its pages before
            // it is rolled back.
            ASSERT_EQ(c.exec("PRAGMA cache_size = 10; BEGIN; UPDATE t SET body = 'rolled back ' || id"), SQLITE_OK)
                << c.error();
            ASSERT_EQ(c.exec("ROLLBACK"), SQLITE_OK) << c.error();
            break;
        }
        // As the connection that made the change sees it, before the
        // checkpoint.
        rows = dumpRows(other ? *other : c);
        ASSERT_EQ(c.exec("PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK) << c.error();
    }
    Connection reopened(db);
    ASSERT_EQ(reopened.key(kRawKey), SQLITE_OK) << reopened.error();
    EXPECT_EQ(dumpRows(reopened), rows);
    EXPECT_EQ(reopened.text("PRAGMA integrity_check"), "ok");
    ASSERT_NO_FATAL_FAILURE(expectIndependentReadOf(db, path(QStringLiteral("plain.db")), rows));
}

INSTANTIATE_TEST_SUITE_P(Changes, StalePageTest,
    ::testing::Values(StaleCase { "other_connection", StaleCase::OtherConnection },
        StaleCase { "rolled_back_spill", StaleCase::RolledBackSpill }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velkani::test
