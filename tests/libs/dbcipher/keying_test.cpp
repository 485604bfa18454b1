// Keying a connection: the app's pragma sequence, wrong keys, and the
// settings and passphrases the layer refuses.
#include "tests/libs/dbcipher/dbcipher_fixture.h"

#include "libs/dbcipher/velkani_dbcipher.h"

namespace velkani::test {
namespace {

using KeyingTest = DbCipherTest;

TEST_F(KeyingTest, right_key_reopens_and_wrong_key_fails_with_notadb)
{
    const QString db = path(QStringLiteral("enc.db"));
    {
        // This scope ends the writing connection before the next one opens, so the reopening
        // connections have to work from the file and the key alone.
        Connection c(db);
        ASSERT_EQ(c.key(kRawKey), SQLITE_OK) << c.error();
        writeRows(c, 50, "row");
    }
    {
        Connection c(db);
        ASSERT_EQ(c.key(kRawKey), SQLITE_OK) << c.error();
        EXPECT_EQ(c.text("SELECT count(*) FROM t"), "50");
    }
    // One wrong key is in raw form and one is a passphrase, so both ways of keying are tried. The
    // error has to come from key() itself, before any query runs.
    for (const char* wrong : { kOtherRawKey, "a passphrase" }) {
        Connection c(db);
        EXPECT_EQ(c.key(wrong), SQLITE_NOTADB) << wrong;
        EXPECT_EQ(c.error(), "file is not a database");
    }
}

TEST_F(KeyingTest, passphrase_with_quote_reopens_and_differs_from_its_raw_form)
{
    const QString db = path(QStringLiteral("enc.db"));
    // The text holds a single quote and, further on, two adjacent ones. Collapsing that pair gives
    // "o'brien's key", which must count as another key, so a quote pair lost on the way to the
    // cipher would show below.
    const std::string passphrase = "o'brien''s key";
    {
        Connection c(db);
        ASSERT_EQ(c.key(passphrase), SQLITE_OK) << c.error();
        writeRows(c, 10, "row");
    }
    Connection c(db);
    ASSERT_EQ(c.key(passphrase), SQLITE_OK) << c.error();
    EXPECT_EQ(c.text("SELECT count(*) FROM t"), "10");
    Connection undoubled(db);
    EXPECT_EQ(undoubled.key("o'brien's key"), SQLITE_NOTADB);
}

TEST_F(KeyingTest, plain_sqlite_file_is_refused_when_keyed)
{
    const QString db = path(QStringLiteral("plain.db"));
    {
        // SQLite's stock "unix" VFS writes this file without encryption, which gives the keyed
        // connection below a valid but unencrypted database.
        Connection plain(db, "unix");
        ASSERT_EQ(plain.exec("CREATE TABLE t(v); INSERT INTO t VALUES('clear');"), SQLITE_OK);
    }
    Connection c(db);
    EXPECT_EQ(c.key(kRawKey), SQLITE_NOTADB);
}

TEST_F(KeyingTest, version_function_answers_this_layer_on_every_connection)
{
    Connection keyed(path(QStringLiteral("a.db")));
    ASSERT_EQ(keyed.key(kRawKey), SQLITE_OK);
    Connection memory(QStringLiteral(":memory:"));
    for (Connection* c : { &keyed, &memory })
        EXPECT_EQ(c->text("SELECT sqlite3mc_version()"), velkani_dbcipher_version());
}

TEST_F(KeyingTest, empty_and_nul_passphrases_are_refused)
{
    struct Case {
        std::string passphrase;
        // A null message marks a passphrase that must be accepted.
        const char* message;
    };
    const Case cases[] = {
        { "", "no passphrase" },
        { std::string("ab\0cd", 5), "passphrase contains NUL" },
        { "good", nullptr },
    };
    for (const auto& item : cases) {
        // The call must overwrite this marker even on success: for "good" the expected message is
        // null, and a leftover "unset" would fail the comparison.
        const char* message = "unset";
        // The explicit size carries the bytes after an embedded NUL, so "ab\0cd" arrives as five
        // bytes and not as "ab".
        const int rc = velkani_dbcipher_check_passphrase(item.passphrase.data(), item.passphrase.size(), &message);
        EXPECT_EQ(rc != 0, item.message != nullptr);
        EXPECT_STREQ(message, item.message);
    }
    Connection c(path(QStringLiteral("a.db")));
    EXPECT_EQ(c.exec("PRAGMA key = ''"), SQLITE_ERROR);
    EXPECT_EQ(c.error(), "no passphrase");
}

TEST_F(KeyingTest, settings_other_than_sqlcipher_4_are_refused)
{
    Connection c(path(QStringLiteral("a.db")));
    EXPECT_EQ(c.exec("PRAGMA cipher = 'aes256cbc'"), SQLITE_ERROR);
    EXPECT_EQ(c.exec("PRAGMA legacy = 3"), SQLITE_ERROR);
    ASSERT_EQ(c.key(kRawKey), SQLITE_OK);
    EXPECT_EQ(c.exec("PRAGMA page_size = 8192"), SQLITE_ERROR);
    EXPECT_EQ(c.text("PRAGMA cipher"), "sqlcipher");
}

TEST_F(KeyingTest, two_connections_share_a_new_database)
{
    // The second connection keys before the first has written anything: it
    // must take the salt from the file once the file exists.
    const QString db = path(QStringLiteral("shared.db"));
    Connection first(db);
    Connection second(db);
    ASSERT_EQ(first.key(kRawKey), SQLITE_OK);
    ASSERT_EQ(second.key(kRawKey), SQLITE_OK);
    writeRows(first, 5, "row");
    EXPECT_EQ(second.text("SELECT count(*) FROM t"), "5");
    // These rows join the five already in the table, and the first connection must then see 5 + 5
    // = 10, including pages changed behind its back.
    writeRows(second, 5, "row");
    EXPECT_EQ(first.text("SELECT count(*) FROM t"), "10");
}

} // namespace
} // namespace velkani::test
