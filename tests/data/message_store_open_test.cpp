// Opening the account database: keying, newer schemas, the set-aside of
// unreadable files, store B with its mirror, clearing, and dropped writes.
#include "tests/data/message_store_fixture.h"

#include "app/data/db/db_errors.h"
#include "app/data/db/db_thread.h"
#include "app/data/db/encrypted_db.h"
#include "tests/support/await.h"

#include <QFile>

#include <map>

namespace velkani::test {
namespace {

using namespace Qt::StringLiterals;

// Adds to the store fixture what the opening tests share: the name ending of set-aside files and a
// ready-made keyed database.
class OpenTest : public MessageStoreTest {
protected:
    // Uses the fixture's clock, so it matches the store's file names only while the clock stands
    // still between opening and checking.
    QString stamp() const { return u".aside."_s + QString::number(clock.nowMs()); }

    // A database written with `key` and closed, holding one contact.
    void makeDatabase(const QString& path, const QString& key)
    {
        // The store creates the file and its schema, then closes before the raw connection adds
        // the row. A failed ASSERT here leaves only this helper, not the calling test.
        MessageStore store;
        await(store.openAt(path, key));
        ASSERT_TRUE(store.isOpen());
        await(store.close());
        RawDb db(path, key);
        ASSERT_EQ(db.exec("INSERT INTO contacts (id, nickname, handle) VALUES ('c', 'Ana', 'ana')"), SQLITE_OK);
    }
};

TEST_F(OpenTest, slot_ids_name_their_own_database_files)
{
    // An empty slot id gives the plain name; any other is put before the extension after a hyphen.
    EXPECT_EQ(MessageStore::databaseFileName(QString()), u"velkani_messages.db"_s);
    EXPECT_EQ(MessageStore::databaseFileName(u"ab2cdef"_s), u"velkani_messages-ab2cdef.db"_s);
    EXPECT_EQ(MessageStore::storeBFileName(QString()), u"velkani_messages_b.db"_s);
    EXPECT_EQ(MessageStore::storeBFileName(u"ab2cdef"_s), u"velkani_messages_b-ab2cdef.db"_s);
}

TEST_F(OpenTest, key_pragmas_come_in_order_with_inner_quotes_doubled)
{
    EXPECT_EQ(CipherKeying::pragmas(u"it's"_s),
        (std::vector<std::string> { "PRAGMA cipher = 'sqlcipher'", "PRAGMA legacy = 4", "PRAGMA key = 'it''s'" }));
    // Two quotes double to four, and the enclosing pair makes six.
    EXPECT_EQ(CipherKeying::quote(u"''"_s), "''''''");
    EXPECT_EQ(CipherKeying::quote(u"plain"_s), "'plain'");
}

TEST_F(OpenTest, passphrase_with_a_quote_opens_closes_and_reopens_the_same_file)
{
    const QString passphrase = u"o'brien's 64-character database key text"_s;
    {
        MessageStore store;
        await(store.open(passphrase));
        ASSERT_TRUE(store.isOpen());
        // existed() tells whether the file was there before opening, so it is false for this first
        // opening and true for the second.
        EXPECT_FALSE(store.existed());
        await(store.close());
    }
    {
        // The row added between the two openings shows later that the second one kept the file
        // rather than starting a new one.
        RawDb db(dbPath(), passphrase);
        ASSERT_EQ(db.exec("INSERT INTO contacts (id, nickname, handle) VALUES ('c', 'Ana', 'ana')"), SQLITE_OK);
    }
    MessageStore store;
    await(store.open(passphrase));
    ASSERT_TRUE(store.isOpen());
    EXPECT_TRUE(store.existed());
    EXPECT_FALSE(store.reset());
    EXPECT_EQ(store.path(), dbPath());
    await(store.close());
    // The independent reader derives the key from the same passphrase text.
    RawDb plain(plainCopy(dbPath(), { u"--passphrase"_s, passphrase }), QString());
    EXPECT_EQ(plain.text("SELECT nickname FROM contacts"), "Ana");
}

TEST_F(OpenTest, refused_passphrases_throw_and_leave_the_file_alone)
{
    // A readable database has to be in place, so that the byte comparison at the end can show that
    // a refusal doesn't touch it.
    makeDatabase(dbPath(), kStoreKey);
    const QByteArray before = readBytes(dbPath());
    const std::pair<QString, std::string> rows[] = {
        { QString(), "no passphrase" },
        { u"a"_s + QChar(u'\0') + u"b"_s, "passphrase contains NUL" },
    };
    for (const auto& [key, message] : rows) {
        SCOPED_TRACE(message);
        MessageStore store;
        try {
            await(store.open(key));
            // Without this, an open that returned normally would slip past the catch block
            // unnoticed.
            ADD_FAILURE() << "no throw";
        } catch (const StoreCipherUnavailable& error) {
            EXPECT_EQ(error.message(), message);
        }
        EXPECT_FALSE(store.isOpen());
        // The refusal is thrown and also kept on the store, where the exception's type name goes
        // in front of the message.
        EXPECT_EQ(store.openError(), QString::fromStdString("StoreCipherUnavailable: " + message));
        EXPECT_FALSE(store.reset());
    }
    EXPECT_EQ(readBytes(dbPath()), before);
    // One file only: a bad passphrase is not a reason to set the database aside.
    EXPECT_EQ(files(), QStringList { u"velkani_messages.db"_s });
}

TEST_F(OpenTest, newer_schema_stays_closed_with_its_version_and_unchanged_bytes)
{
    makeDatabase(dbPath(), kStoreKey);
    {
        RawDb db(dbPath(), kStoreKey);
        // One above the schema version this build knows, which is 31.
        ASSERT_EQ(db.exec("PRAGMA user_version = 32"), SQLITE_OK);
    }
    const QByteArray before = readBytes(dbPath());
    // Both ways of opening must refuse a newer file, and the second pass also shows that the first
    // left it as it was.
    for (const bool viaOpenAt : { false, true }) {
        SCOPED_TRACE(viaOpenAt ? "openAt" : "open");
        MessageStore store;
        if (viaOpenAt)
            await(store.openAt(dbPath(), kStoreKey));
        else
            await(store.open(kStoreKey));
        EXPECT_FALSE(store.isOpen());
        EXPECT_EQ(store.futureVersion(), 32);
        EXPECT_EQ(store.openError(), u"db schema v32 is newer than this build (v31)"_s);
        // The key fits and the file is readable, so it must not be replaced by an empty one: no
        // reset, no set-aside copy.
        EXPECT_FALSE(store.reset());
        // Lets the database thread finish its work first, so the bytes and file list are compared
        // in their final state.
        databaseThread().drain();
        EXPECT_EQ(readBytes(dbPath()), before);
        EXPECT_EQ(files(), QStringList { u"velkani_messages.db"_s });
    }
}

TEST_F(OpenTest, other_key_sets_file_and_companions_aside_under_one_stamp_and_loses_nothing)
{
    makeDatabase(dbPath(), kStoreKey);
    // What a crash leaves: the database with its log and index still holding
    // committed rows, and a journal that starts with a zero byte (not hot, so
    // SQLite leaves it alone).
    std::map<QString, QByteArray> before;
    {
        RawDb writer(dbPath(), kStoreKey);
        // Turning automatic checkpoints off keeps the new row in the log, out of the main database
        // file.
        ASSERT_EQ(writer.exec("PRAGMA wal_autocheckpoint = 0;"
                              "INSERT INTO contacts (id, nickname, handle) VALUES ('w', 'In the log', 'w')"),
            SQLITE_OK)
            << writer.error();
        // Copies the files while the writer is still open. Closing the last connection would move
        // the log into the database and delete it.
        for (const QString& name : files())
            before[name] = readBytes(folder() + u'/' + name);
    }
    before[u"velkani_messages.db-journal"_s] = QByteArray(512, '\0');
    // The writer is closed by now, so this puts back the files as they were with the log still
    // full.
    for (const auto& [name, bytes] : before)
        writeBytes(folder() + u'/' + name, bytes);
    // The database, its log, its shared-memory index and the journal.
    ASSERT_EQ(before.size(), 4u);

    MessageStore store;
    watch(store);
    await(store.open(kOtherKey));
    ASSERT_TRUE(store.isOpen());
    EXPECT_TRUE(store.reset());
    EXPECT_TRUE(store.existed());
    // The reason for the set-aside stays readable although the store opened in the end. It is not
    // passed to the problem reporter as well.
    EXPECT_EQ(store.openError(), u"file is not a database"_s);
    EXPECT_TRUE(problems.empty());
    await(store.close());

    QStringList expected { u"velkani_messages.db"_s };
    for (const auto& [name, bytes] : before) {
        // The shared-memory index is rebuilt from the log by whoever opens it
        // next (the failed keyed attempt already did); it holds no data.
        if (!name.endsWith(u"-shm"_s)) {
            EXPECT_EQ(readBytes(folder() + u'/' + name + stamp()), bytes) << name.toStdString();
        }
        expected.append(name + stamp());
    }
    expected.sort();
    // The complete listing: four files under one stamp plus the new database, with nothing left
    // over from the closed store.
    EXPECT_EQ(files(), expected);
    RawDb fresh(dbPath(), kOtherKey);
    EXPECT_EQ(fresh.text("PRAGMA user_version"), "31");
    EXPECT_EQ(fresh.text("SELECT count(*) FROM contacts"), "0");

    // The set-aside pair still opens with its own key, log included.
    const QString check = folder() + u"/check.db"_s;
    // SQLite finds a log by adding "-wal" to the database name. The set-aside names end in the
    // stamp and no longer pair up that way, so the bytes are written under a matching pair of
    // names.
    writeBytes(check, before[u"velkani_messages.db"_s]);
    writeBytes(check + u"-wal"_s, before[u"velkani_messages.db-wal"_s]);
    RawDb old(check, kStoreKey);
    // "c" was in the database file, while "w" was only in the log, so seeing both shows that the
    // log was read.
    EXPECT_EQ(old.column("SELECT id FROM contacts ORDER BY id"), (std::vector<std::string> { "c", "w" }));
}

TEST_F(OpenTest, plain_sqlite_file_is_set_aside_not_read)
{
    {
        RawDb plain(dbPath(), QString());
        ASSERT_EQ(plain.exec("CREATE TABLE t (v); INSERT INTO t VALUES ('clear')"), SQLITE_OK);
    }
    // Confirms the starting point, so that the opposite result at the end says something about the
    // new file.
    ASSERT_TRUE(fileIsPlaintextSqlite(dbPath()));
    const QByteArray before = readBytes(dbPath());
    MessageStore store;
    await(store.open(kStoreKey));
    EXPECT_TRUE(store.isOpen());
    EXPECT_TRUE(store.reset());
    await(store.close());
    // The unencrypted file is kept byte for byte under its new name, and its contents are not
    // carried over.
    EXPECT_EQ(readBytes(dbPath() + stamp()), before);
    EXPECT_FALSE(fileIsPlaintextSqlite(dbPath()));
}

TEST_F(OpenTest, set_aside_that_cannot_finish_undoes_itself_and_stays_closed)
{
    makeDatabase(dbPath(), kStoreKey);
    writeBytes(dbPath() + u"-shm"_s, QByteArray("shm bytes"));
    // The index's set-aside name is taken, so its rename fails after the
    // database file has moved.
    writeBytes(dbPath() + u"-shm"_s + stamp(), QByteArray("in the way"));
    const QByteArray before = readBytes(dbPath());

    MessageStore store;
    watch(store);
    await(store.open(kOtherKey));
    // With the old files unable to move away together, the store stays closed rather than starting
    // a new database over them.
    EXPECT_FALSE(store.isOpen());
    EXPECT_FALSE(store.reset());
    EXPECT_EQ(store.openError(), u"file is not a database"_s);
    EXPECT_EQ(problems, (std::vector<Problem> { { u"open"_s, u"set_aside_failed — database left closed"_s } }));
    // The database file had already moved when the second rename failed, so finding its old bytes
    // here proves that it was moved back.
    EXPECT_EQ(readBytes(dbPath()), before);
    EXPECT_EQ(readBytes(dbPath() + u"-shm"_s), QByteArray("shm bytes"));
    // The file blocking the name must not be overwritten by the rename.
    EXPECT_EQ(readBytes(dbPath() + u"-shm"_s + stamp()), QByteArray("in the way"));
    EXPECT_EQ(files(),
        (QStringList {
            u"velkani_messages.db"_s, u"velkani_messages.db-shm"_s, u"velkani_messages.db-shm"_s + stamp() }));
}

TEST_F(OpenTest, plain_header_is_recognised_only_at_the_start_of_a_long_enough_file)
{
    // The length is given because the header ends in a zero byte; without it the text would stop
    // after 15 bytes.
    const QByteArray header("SQLite format 3\0", 16);
    // The edges are 15 bytes, which is too short, and exactly 16, which is enough. The fifth row
    // has "x" where the zero byte belongs.
    const std::pair<const char*, std::optional<QByteArray>> rows[] = {
        { "missing", std::nullopt },
        { "short", header.left(15) },
        { "header", header + QByteArray(100, 'x') },
        { "header alone", header },
        { "no zero byte", QByteArray("SQLite format 3x") + QByteArray(100, 'x') },
        { "other bytes", QByteArray(4096, 'z') },
    };
    for (const auto& [name, bytes] : rows) {
        const QString path = folder() + u"/probe-"_s + QString::fromLatin1(name);
        // The row without bytes writes no file, so it tests that a missing path gives false.
        if (bytes)
            writeBytes(path, *bytes);
        const bool expected = bytes && bytes->startsWith(header);
        EXPECT_EQ(fileIsPlaintextSqlite(path), expected) << name;
    }
}

TEST_F(OpenTest, two_dropped_writes_report_once)
{
    MessageStore store;
    watch(store);
    store._reportSkip(u"insertMessage"_s);
    store._reportSkip(u"insertMessage"_s);
    store._reportSkip(u"upsertContact"_s);
    // Only the first of three is reported. The third names another operation and is silent too, so
    // the limit is one report per store, not one per operation.
    EXPECT_EQ(problems, (std::vector<Problem> { { u"insertMessage"_s, u"db_not_open — write dropped"_s } }));

    // Needs a new store, because the first has used up its single report and would not call the
    // reporter again. An exception from the reporter must not reach the code that tried to write.
    MessageStore throwing;
    throwing.setOnProblem([](const QString&, const QString&) { throw std::runtime_error("reporter broke"); });
    EXPECT_NO_THROW(throwing._reportSkip(u"insertMessage"_s));
}

TEST_F(OpenTest, store_b_is_made_once_with_every_table)
{
    const QString path = MessageStore::storeBPath();
    EXPECT_EQ(path, folder() + u"/velkani_messages_b.db"_s);
    // A key of 31 characters is refused before any file appears; 32 are accepted below.
    EXPECT_FALSE(await(MessageStore::ensureStoreB(QString(31, u'k'))));
    EXPECT_FALSE(QFile::exists(path));
    const QString key(32, u'k');
    EXPECT_TRUE(await(MessageStore::ensureStoreB(key)));
    // The result means "created now", so a second call returns false although store B exists and
    // the key is right.
    EXPECT_FALSE(await(MessageStore::ensureStoreB(key)));
    RawDb db(path, key);
    EXPECT_EQ(db.text("PRAGMA user_version"), "31");
    // The count leaves out sqlite_sequence, a table SQLite itself makes for AUTOINCREMENT.
    EXPECT_EQ(db.text("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'"), "13");
}

TEST_F(OpenTest, mirror_opens_only_for_an_existing_store_b_outside_decoy_mode)
{
    MessageStore store;
    await(store.enableMirror(kOtherKey));
    EXPECT_FALSE(store.isMirrorOpen()); // no store B yet
    ASSERT_TRUE(await(MessageStore::ensureStoreB(kOtherKey)));

    // Store B exists and the key fits, so decoy mode alone is what keeps the mirror closed here.
    store.setDecoyActive(true);
    await(store.enableMirror(kOtherKey));
    EXPECT_FALSE(store.isMirrorOpen());
    store.setDecoyActive(false);
    await(store.enableMirror(u"x'"_s + QString(64, u'0') + u"'"_s));
    EXPECT_FALSE(store.isMirrorOpen()); // wrong key
    // Succeeds on the same store object, so the earlier refusals leave nothing behind that blocks
    // a later attempt.
    await(store.enableMirror(kOtherKey));
    EXPECT_TRUE(store.isMirrorOpen());

    // The switch to decoy mode: mirror off, then store B as the database.
    store.setDecoyActive(true);
    await(store.disableMirror());
    EXPECT_FALSE(store.isMirrorOpen());
    await(store.openAt(MessageStore::storeBPath(), kOtherKey));
    EXPECT_TRUE(store.isOpen());
    EXPECT_EQ(store.path(), MessageStore::storeBPath());
    EXPECT_TRUE(store.existed());
}

TEST_F(OpenTest, clear_all_empties_every_table)
{
    MessageStore store;
    watch(store);
    await(store.open(kStoreKey));
    // One row for each of the 13 tables, so a table that clearAll() forgot would show up as not
    // empty.
    const char* inserts[] = {
        "INSERT INTO contacts (id, nickname, handle) VALUES ('c', 'n', 'h')",
        "INSERT INTO messages (id, contact_id, body, mine, ts) VALUES ('m', 'c', 'b', 1, 1)",
        "INSERT INTO sessions VALUES ('a', '{}')",
        "INSERT INTO call_log (peer, reason, ts) VALUES ('p', 'hangup', 1)",
        "INSERT INTO stories (id, author, kind, ts, expires) VALUES ('s', 'a', 'text', 1, 2)",
        "INSERT INTO story_pending_del VALUES ('s', 'p', 9)",
        "INSERT INTO groups (gid, name, created_by) VALUES ('g', 'G', 'a')",
        "INSERT INTO group_members (gid, account_id) VALUES ('g', 'a')",
        "INSERT INTO franks VALUES ('w', 'c', 'a', '{}', 1)",
        "INSERT INTO sync_tombs VALUES ('w', 1)",
        "INSERT INTO sync_cleared VALUES ('a:x', 1)",
        "INSERT INTO inbound_taken VALUES ('r', 'a', 'w', NULL, 1)",
        "INSERT INTO inbound_failures VALUES ('r', 1, 1)",
    };
    {
        // The raw connection lives only in this block, so it is closed before the store clears the
        // tables.
        RawDb db(dbPath(), kStoreKey);
        for (const char* insert : inserts)
            ASSERT_EQ(db.exec(insert), SQLITE_OK) << insert << ": " << db.error();
    }
    await(store.clearAll());
    EXPECT_TRUE(problems.empty());
    RawDb db(dbPath(), kStoreKey);
    // Reads the names from the database itself. When the schema gains a table, the count of 13
    // fails, a reminder to add a row for it above; an unfilled table would pass the zero check
    // without proving anything.
    const auto tables = db.column("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'");
    EXPECT_EQ(tables.size(), 13u);
    for (const std::string& table : tables)
        EXPECT_EQ(db.text("SELECT count(*) FROM " + table), "0") << table;
}

} // namespace
} // namespace velkani::test
