// The -wal in the format every reader of it follows: each frame checksum
// continues the chain over the stored, encrypted frame. A reader that follows
// the format finds every commit a crash left in the log, and the log gives
// no checksum of a plaintext page away.
#include "tests/libs/dbcipher/dbcipher_fixture.h"
#include "tests/support/prerequisite.h"

#include <QFileInfo>

namespace velkani::test {
namespace {

constexpr const char* kMarkedRows = "SELECT count(*) FROM rows WHERE body LIKE 'MARKER-7c1f-plaintext %'";

class WalFormatTest : public DbCipherTest {
protected:
    // A database whose 1,000 committed rows are only in its -wal, behind
    // the frames of a transaction that never committed.
    QString killedWriterDatabase()
    {
        const QString db = path(QStringLiteral("crash.db"));
        runKilledWriter(db, "wal", "MARKER-7c1f-plaintext");
        return db;
    }
};

TEST_F(WalFormatTest, frame_checksums_cover_the_stored_frames_not_the_plaintext_pages)
{
    const QString db = killedWriterDatabase();
    ASSERT_FALSE(HasFatalFailure());
    const WalChecksumReport report = reportWalChecksums(db);
    EXPECT_GT(report.frames, 20);
    EXPECT_EQ(report.overStored, report.frames);
    EXPECT_EQ(report.overPlain, 0);
}

TEST_F(WalFormatTest, reference_reads_every_commit_a_killed_writer_left_in_the_wal)
{
    if (const QString missing = referenceMissing(); !missing.isEmpty())
        VELKANI_SKIP_OR_FAIL(missing.toStdString());
    const QString db = killedWriterDatabase();
    ASSERT_FALSE(HasFatalFailure());
    const qint64 walBytes = QFileInfo(db + QStringLiteral("-wal")).size();
    const ReferenceRead read = referenceRead(db, QString::fromLatin1(kMarkedRows));
    EXPECT_EQ(read.value, u"1000");
    EXPECT_EQ(read.integrity, u"ok");
    EXPECT_EQ(read.walBytesWhileOpen, walBytes);

    // The reference's checkpoint moved the rows into the database file.
    EXPECT_FALSE(QFileInfo::exists(db + QStringLiteral("-wal")));
    Connection c(db);
    ASSERT_EQ(c.key(kRawKey), SQLITE_OK) << c.error();
    EXPECT_EQ(c.text(kMarkedRows), "1000");
    EXPECT_EQ(c.text("PRAGMA integrity_check"), "ok");
}

TEST_F(WalFormatTest, every_commit_the_reference_left_in_the_wal_is_read)
{
    if (const QString missing = referenceMissing(); !missing.isEmpty())
        VELKANI_SKIP_OR_FAIL(missing.toStdString());
    const QString db = path(QStringLiteral("reference.db"));
    const ProcessResult write = runReference(
        { QStringLiteral("write"), db, QString::fromLatin1(kRawKey), QStringLiteral("5"), QStringLiteral("200") });
    ASSERT_EQ(write.out.trimmed(), u"ready") << write.err.toStdString();
    ASSERT_GT(QFileInfo(db + QStringLiteral("-wal")).size(), 50 * 4096);

    Connection c(db);
    ASSERT_EQ(c.key(kRawKey), SQLITE_OK) << c.error();
    EXPECT_EQ(c.text("SELECT count(*) FROM t"), "1000");
    EXPECT_EQ(c.text("SELECT count(*) FROM t WHERE body LIKE 'reference row ' || (id - 1) || ' r%'"), "1000");
    EXPECT_EQ(c.text("PRAGMA integrity_check"), "ok");
}

// A transaction larger than the page cache writes pages to the log before
// it commits, overwrites some of them there and rewrites the checksums of
// the frames after them when it commits; here it follows a commit that
// another connection wrote to the same log.
TEST_F(WalFormatTest, transaction_spilled_to_the_wal_reads_back_everywhere_after_its_commit)
{
    const QString db = path(QStringLiteral("spilled.db"));
    Connection first(db);
    ASSERT_EQ(first.key(kRawKey), SQLITE_OK) << first.error();
    ASSERT_EQ(first.exec("PRAGMA journal_mode = wal; PRAGMA wal_autocheckpoint = 0"), SQLITE_OK);
    ASSERT_NO_FATAL_FAILURE(writeRows(first, 10, "first"));
    Connection writer(db);
    ASSERT_EQ(writer.key(kRawKey), SQLITE_OK) << writer.error();
    ASSERT_EQ(writer.exec("PRAGMA wal_autocheckpoint = 0; PRAGMA cache_size = 10"), SQLITE_OK);
    ASSERT_NO_FATAL_FAILURE(writeRows(writer, 3000, "spilled"));
    const std::string rows = dumpRows(writer);
    const QString copy = path(QStringLiteral("copy.db"));
    copyWithWal(db, copy);

    const WalChecksumReport report = reportWalChecksums(copy);
    EXPECT_GT(report.frames, 100);
    EXPECT_EQ(report.overStored, report.frames);
    EXPECT_EQ(report.overPlain, 0);
    {
        Connection reader(copy);
        ASSERT_EQ(reader.key(kRawKey), SQLITE_OK) << reader.error();
        EXPECT_EQ(dumpRows(reader), rows);
        EXPECT_EQ(reader.text("PRAGMA integrity_check"), "ok");
    }
    if (const QString missing = referenceMissing(); !missing.isEmpty())
        VELKANI_SKIP_OR_FAIL(missing.toStdString());
    copyWithWal(db, copy);
    const ReferenceRead read = referenceRead(copy, QStringLiteral("SELECT count(*) FROM t"));
    EXPECT_EQ(read.value, u"3010");
    EXPECT_EQ(read.integrity, u"ok");
}

} // namespace
} // namespace velkani::test
