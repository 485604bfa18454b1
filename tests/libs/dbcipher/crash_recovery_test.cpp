// A writer killed with SIGKILL leaves a WAL or a hot rollback journal: no
// file may hold its rows in the clear, a wrong key must not destroy them,
// and the right key recovers exactly the committed rows.
#include "tests/libs/dbcipher/dbcipher_fixture.h"

#include <QFileInfo>

namespace velkani::test {
namespace {

struct CrashCase {
    const char* mode; // journal mode of the writer
    const char* companion; // the file that must hold the writer's pages
};

void PrintTo(const CrashCase& item, std::ostream* out)
{
    *out << item.mode;
}

class CrashRecoveryTest : public DbCipherTest, public ::testing::WithParamInterface<CrashCase> { };

TEST_P(CrashRecoveryTest, killed_writer_leaves_no_plaintext_and_committed_rows_recover)
{
    const QString db = path(QStringLiteral("crash.db"));
    const QByteArray marker("MARKER-7c1f-plaintext");
    ASSERT_NO_FATAL_FAILURE(runKilledWriter(db, GetParam().mode, marker));

    const QString companion = db + QString::fromLatin1(GetParam().companion);
    ASSERT_GT(QFileInfo(companion).size(), 4096) << "the writer left no pages behind";
    for (const QString& file : { db, companion, db + QStringLiteral("-shm") })
        EXPECT_FALSE(readFile(file).contains(marker)) << file.toStdString();

    {
        Connection wrong(db);
        EXPECT_EQ(wrong.key(kOtherRawKey), SQLITE_NOTADB);
    }
    {
        Connection c(db);
        ASSERT_EQ(c.key(kRawKey), SQLITE_OK) << c.error();
        EXPECT_EQ(c.text("SELECT count(*) FROM rows"), "1000");
        EXPECT_EQ(c.text("SELECT count(*) FROM rows WHERE body LIKE 'MARKER-7c1f-plaintext %'"), "1000");
        EXPECT_EQ(c.text("PRAGMA integrity_check"), "ok");
        ASSERT_EQ(c.exec("PRAGMA journal_mode = delete"), SQLITE_OK) << c.error();
    }
    // Checkpointed into the database file: the independent reader agrees.
    const QString plain = path(QStringLiteral("plain.db"));
    const ProcessResult check = runChecker(db, plain, { QStringLiteral("--raw-key"), QString::fromLatin1(kRawKeyHex) });
    ASSERT_EQ(check.exitCode, 0) << check.err.toStdString();
    Connection copy(plain, "unix");
    EXPECT_EQ(copy.text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(copy.text("SELECT count(*) FROM rows"), "1000");
}

INSTANTIATE_TEST_SUITE_P(JournalModes, CrashRecoveryTest,
    ::testing::Values(CrashCase { "wal", "-wal" }, CrashCase { "delete", "-journal" }),
    [](const auto& info) { return std::string(info.param.mode); });

} // namespace
} // namespace velkani::test
