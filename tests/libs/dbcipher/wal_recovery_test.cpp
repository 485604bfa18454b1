// Recovering a -wal: a log written by the previous build of this library
// (frame checksums over the decrypted pages) loses no commit and is replaced
// by the current form; a torn or foreign last frame ends the log without
// taking the commits before it.
#include "tests/libs/dbcipher/dbcipher_fixture.h"
#include "tests/support/built_files.h"
#include "tests/support/prerequisite.h"

#include <QFileInfo>

namespace velkani::test {
namespace {

constexpr const char* kPreviousBuildRows = "SELECT count(*) FROM rows WHERE body = 'previous build row ' || (id - 1) "
                                           "|| printf('%.*c', 100 + (id - 1) * 40, '.')";

class WalRecoveryTest : public DbCipherTest { };

TEST_F(WalRecoveryTest, previous_build_wal_is_recovered_without_loss_and_rewritten_in_the_new_form)
{
    const QString data = velkani::test::sourcePath(QStringLiteral("tests/libs/dbcipher/data/previous_build.db"));
    const QString db = path(QStringLiteral("previous.db"));
    copyWithWal(data, db);
    const std::string key
        = readFile(velkani::test::sourcePath(QStringLiteral("tests/libs/dbcipher/data/previous_build.key")))
              .trimmed()
              .toStdString();
    Connection c(db);
    ASSERT_EQ(c.key(key), SQLITE_OK) << c.error();
    EXPECT_EQ(c.text(kPreviousBuildRows), "30");
    EXPECT_EQ(c.text("PRAGMA integrity_check"), "ok");

    // Committed into the old log before any checkpoint: a crash now loses
    // nothing either.
    ASSERT_EQ(c.exec("INSERT INTO rows(body) VALUES('after the upgrade')"), SQLITE_OK) << c.error();
    const QString crashed = path(QStringLiteral("crashed.db"));
    copyWithWal(db, crashed);
    {
        Connection reopened(crashed);
        ASSERT_EQ(reopened.key(key), SQLITE_OK) << reopened.error();
        EXPECT_EQ(reopened.text("SELECT count(*) FROM rows"), "31");
        EXPECT_EQ(reopened.text("PRAGMA integrity_check"), "ok");
    }

    // After the checkpoint the log starts again in the current form.
    ASSERT_EQ(c.exec("PRAGMA wal_checkpoint"), SQLITE_OK) << c.error();
    ASSERT_EQ(c.exec("INSERT INTO rows(body) VALUES('after the checkpoint')"), SQLITE_OK) << c.error();
    const WalChecksumReport report = reportWalChecksums(db);
    EXPECT_GT(report.frames, 0);
    EXPECT_EQ(report.overStored, report.frames);
    EXPECT_EQ(report.overPlain, 0);

    if (const QString missing = referenceMissing(); !missing.isEmpty())
        VELKANI_SKIP_OR_FAIL(missing.toStdString());
    copyWithWal(db, crashed);
    const ReferenceRead read = referenceRead(crashed, QStringLiteral("SELECT count(*) FROM rows"));
    EXPECT_EQ(read.value, u"32");
    EXPECT_EQ(read.integrity, u"ok");
}

struct LastFrameDamage {
    const char* name;
    enum { CutShort, FlipByte, PageFromOtherDatabase } kind;
    int fromEnd; // where, counted back from the end of the log
};

void PrintTo(const LastFrameDamage& damage, std::ostream* out)
{
    *out << damage.name;
}

class LastFrameDamageTest : public DbCipherTest, public ::testing::WithParamInterface<LastFrameDamage> {
protected:
    // A log of two commits: many rows, then one more row in a commit of a
    // few frames.
    std::string writeTwoCommits(const QString& db, const char* key)
    {
        Connection writer(db);
        EXPECT_EQ(writer.key(key), SQLITE_OK) << writer.error();
        EXPECT_EQ(writer.exec("PRAGMA journal_mode = wal; PRAGMA wal_autocheckpoint = 0"), SQLITE_OK);
        writeRows(writer, 200, "kept");
        const std::string rows = dumpRows(writer);
        EXPECT_EQ(writer.exec("INSERT INTO t(n, body) VALUES(1, 'last commit')"), SQLITE_OK) << writer.error();
        copyWithWal(db, db + QStringLiteral(".copy"));
        return rows;
    }
};

TEST_P(LastFrameDamageTest, damaged_last_frame_drops_only_its_commit)
{
    const QString db = path(QStringLiteral("two.db"));
    const std::string firstCommit = writeTwoCommits(db, kRawKey);
    ASSERT_FALSE(HasFailure());
    const QString damaged = db + QStringLiteral(".copy");
    QByteArray wal = readFile(damaged + QStringLiteral("-wal"));
    ASSERT_GT(wal.size(), 10 * 4096);
    const qsizetype at = wal.size() - GetParam().fromEnd;
    switch (GetParam().kind) {
    case LastFrameDamage::CutShort:
        wal.truncate(at);
        break;
    case LastFrameDamage::FlipByte:
        wal[at] = static_cast<char>(wal[at] ^ 0x01);
        break;
    case LastFrameDamage::PageFromOtherDatabase: {
        const QString other = path(QStringLiteral("other.db"));
        writeTwoCommits(other, kOtherRawKey);
        const QByteArray otherWal = readFile(other + QStringLiteral(".copy-wal"));
        wal.replace(at, 4096, otherWal.right(GetParam().fromEnd).left(4096));
        break;
    }
    }
    writeFile(damaged + QStringLiteral("-wal"), wal);

    Connection c(damaged);
    ASSERT_EQ(c.key(kRawKey), SQLITE_OK) << c.error();
    EXPECT_EQ(dumpRows(c), firstCommit);
    EXPECT_EQ(c.text("PRAGMA integrity_check"), "ok");
}

// A frame is a 24-byte header and a 4096-byte page; the last frame is the
// commit frame of the last commit.
INSTANTIATE_TEST_SUITE_P(Damages, LastFrameDamageTest,
    ::testing::Values(LastFrameDamage { "cut_inside_page", LastFrameDamage::CutShort, 100 },
        LastFrameDamage { "page_byte_flipped", LastFrameDamage::FlipByte, 2000 },
        LastFrameDamage { "checksum_byte_flipped", LastFrameDamage::FlipByte, 4096 + 24 - 17 },
        LastFrameDamage { "page_from_other_database", LastFrameDamage::PageFromOtherDatabase, 4096 }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velkani::test
