// The file the layer writes is the SQLCipher 4 format: checked with an
// independent reader and with SQLite tools that know nothing of the cipher.
#include "tests/libs/dbcipher/dbcipher_fixture.h"

#include <QFile>

namespace velkani::test {
namespace {

constexpr int kPage = 4096;
const QByteArray kPlainHeader("SQLite format 3\0", 16);

struct KeyCase {
    const char* name;
    std::string key; // as given to the key pragma
    QStringList checkerArgs; // the same key for the independent reader
};

void PrintTo(const KeyCase& item, std::ostream* out)
{
    *out << item.name;
}

class PageFormatTest : public DbCipherTest, public ::testing::WithParamInterface<KeyCase> { };

TEST_P(PageFormatTest, independent_reader_decrypts_every_page_and_copy_holds_every_row)
{
    const QString db = path(QStringLiteral("enc.db"));
    std::string written;
    {
        Connection c(db);
        ASSERT_EQ(c.key(GetParam().key), SQLITE_OK) << c.error();
        writeRows(c, 600, "row");
        ASSERT_EQ(c.exec("DELETE FROM t WHERE id % 3 = 0"), SQLITE_OK);
        written = dumpRows(c);
    }
    const QByteArray bytes = readFile(db);
    ASSERT_GT(bytes.size(), 50 * kPage);
    EXPECT_NE(bytes.left(16), kPlainHeader);

    const QString plain = path(QStringLiteral("plain.db"));
    const ProcessResult check = runChecker(db, plain, GetParam().checkerArgs);
    ASSERT_EQ(check.exitCode, 0) << check.err.toStdString();

    Connection copy(plain, "unix");
    EXPECT_EQ(copy.text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(dumpRows(copy), written);
}

INSTANTIATE_TEST_SUITE_P(Keys, PageFormatTest,
    ::testing::Values(KeyCase { "raw_key", kRawKey, { QStringLiteral("--raw-key"), QString::fromLatin1(kRawKeyHex) } },
        KeyCase { "passphrase_with_quotes", "it's a 'quoted' key",
            { QStringLiteral("--passphrase"), QStringLiteral("it's a 'quoted' key") } },
        KeyCase { "hex_passphrase", "3f1c9a0b7d2e4f6a8b0c1d2e3f4a5b6c7d8e9f0a1b2c3d4e5f60718293a4b5c6",
            { QStringLiteral("--passphrase"),
                QStringLiteral("3f1c9a0b7d2e4f6a8b0c1d2e3f4a5b6c7d8e9f0a1b2c3d4e5f60718293a4b5c6") } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageFormatTest, debian_sqlite3_tool_refuses_the_file_as_not_a_database)
{
    const QString db = path(QStringLiteral("enc.db"));
    {
        Connection c(db);
        ASSERT_EQ(c.key(kRawKey), SQLITE_OK);
        writeRows(c, 20, "row");
    }
    const ProcessResult tool
        = runProcess(QStringLiteral("sqlite3"), { db, QStringLiteral("SELECT count(*) FROM sqlite_master;") });
    EXPECT_NE(tool.exitCode, 0);
    EXPECT_TRUE(tool.err.contains(QStringLiteral("file is not a database"))) << tool.err.toStdString();
}

TEST_F(PageFormatTest, same_page_written_twice_gets_fresh_iv)
{
    const QString db = path(QStringLiteral("enc.db"));
    Connection c(db);
    ASSERT_EQ(c.key(kRawKey), SQLITE_OK);
    ASSERT_EQ(c.exec("CREATE TABLE k(v)"), SQLITE_OK);
    const QByteArray before = readFile(db);
    // Rewrites page 1 with the same content apart from the change counter.
    ASSERT_EQ(c.exec("CREATE TABLE k2(v); DROP TABLE k2;"), SQLITE_OK);
    const QByteArray after = readFile(db);
    ASSERT_GE(after.size(), kPage);
    EXPECT_EQ(before.left(16), after.left(16)) << "salt must stay";
    EXPECT_NE(before.mid(kPage - 80, 16), after.mid(kPage - 80, 16)) << "IV reused";
}

// Flipped bytes or moved pages must fail the read, never come back as rows.
struct Damage {
    const char* name;
    int offset; // byte to flip, or -1 to copy page 3 over page 2
    int expectedRc;
};

void PrintTo(const Damage& item, std::ostream* out)
{
    *out << item.name;
}

class DamagedPageTest : public DbCipherTest, public ::testing::WithParamInterface<Damage> { };

TEST_P(DamagedPageTest, damaged_page_is_an_error_not_served)
{
    const QString db = path(QStringLiteral("enc.db"));
    {
        Connection c(db);
        ASSERT_EQ(c.key(kRawKey), SQLITE_OK);
        writeRows(c, 300, "row");
    }
    QByteArray bytes = readFile(db);
    ASSERT_GT(bytes.size(), 4 * kPage);
    if (GetParam().offset < 0)
        bytes.replace(kPage, kPage, bytes.mid(2 * kPage, kPage));
    else
        bytes[GetParam().offset] = static_cast<char>(bytes[GetParam().offset] ^ 0x01);
    writeFile(db, bytes);

    Connection c(db);
    const int keyRc = c.key(kRawKey);
    const int rc = keyRc != SQLITE_OK ? keyRc : c.exec("SELECT count(*), sum(length(body)) FROM t");
    EXPECT_EQ(rc, GetParam().expectedRc) << c.error();
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedPageTest,
    ::testing::Values(Damage { "page1_salt", 3, SQLITE_NOTADB }, Damage { "page1_ciphertext", 100, SQLITE_NOTADB },
        Damage { "page2_ciphertext", kPage + 500, SQLITE_CORRUPT },
        Damage { "page2_iv", 2 * kPage - 80, SQLITE_CORRUPT }, Damage { "page2_hmac", 2 * kPage - 1, SQLITE_CORRUPT },
        Damage { "page3_moved_to_page2", -1, SQLITE_CORRUPT }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageFormatTest, vacuum_and_spilled_sorts_read_back_through_encrypted_temp_files)
{
    // VACUUM builds a full copy in a temporary database and a large ORDER BY
    // spills sorted runs to temporary files: both must read back correctly
    // through the temporary-file stream, and the database stays readable by
    // the independent reader afterwards.
    const QString db = path(QStringLiteral("enc.db"));
    std::string written;
    {
        Connection c(db);
        ASSERT_EQ(c.key(kRawKey), SQLITE_OK);
        ASSERT_EQ(c.exec("PRAGMA cache_size = 20"), SQLITE_OK);
        writeRows(c, 2000, "row");
        ASSERT_EQ(c.exec("DELETE FROM t WHERE id % 2 = 0"), SQLITE_OK);
        ASSERT_EQ(c.exec("VACUUM"), SQLITE_OK) << c.error();
        EXPECT_EQ(c.text("PRAGMA integrity_check"), "ok");
        const auto sorted = c.column("SELECT body FROM t ORDER BY substr(body, 5) DESC, id");
        EXPECT_EQ(sorted.size(), 1000u);
        written = dumpRows(c);
    }
    const QString plain = path(QStringLiteral("plain.db"));
    const ProcessResult check = runChecker(db, plain, { QStringLiteral("--raw-key"), QString::fromLatin1(kRawKeyHex) });
    ASSERT_EQ(check.exitCode, 0) << check.err.toStdString();
    Connection copy(plain, "unix");
    EXPECT_EQ(copy.text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(dumpRows(copy), written);
}

} // namespace
} // namespace velkani::test
