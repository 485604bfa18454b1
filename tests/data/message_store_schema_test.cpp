// The schema a fresh database gets, the upgrade of older files and the heal
// step, read back through the independent reader or a raw keyed connection.
#include "tests/data/message_store_fixture.h"

#include "tests/support/await.h"

#include <map>
#include <set>

namespace velkani::test {
namespace {

using Columns = std::vector<std::string>;

// The tables of schema 31 with their columns in create order.
const std::map<std::string, Columns>& schema31()
{
    // The map sorts by table name, matching the ORDER BY in the queries below, while each column
    // list keeps its create order. A schema change has to be entered here as well as in the store.
    static const std::map<std::string, Columns> tables = {
        { "contacts", { "id", "nickname", "handle", "online", "account_id", "unread", "sort_ts" } },
        { "messages",
            { "id", "contact_id", "body", "mine", "ts", "view_once", "viewed", "status", "wire_id", "sender_id",
                "read_receipt_sent", "server_id", "reply_text", "reply_wire", "forwarded", "deleted", "edited",
                "reaction", "media_kind", "blob_id", "content_type", "media_name", "media_size", "media_path",
                "media_key", "expires_at", "system", "read_by", "reactions_by", "perms", "media_gone", "labels",
                "preview", "echo_pn", "parent_wire", "filed_from_label", "filed_from_account", "filed_from_chat",
                "ref_wire", "delivered_by", "sent_ts", "album_id", "album_idx", "album_n", "delivered_ts", "read_ts",
                "seen_ts" } },
        { "sessions", { "account_id", "state" } },
        { "call_log", { "id", "peer", "video", "incoming", "reason", "connected", "ts", "duration" } },
        { "stories",
            { "id", "author", "mine", "kind", "body", "blob_id", "blob_key", "content_type", "ts", "expires", "viewed",
                "viewers", "reactions", "repliers" } },
        { "story_pending_del", { "story_id", "peer", "until" } },
        { "groups",
            { "gid", "name", "epoch", "created_by", "description", "avatar_path", "ended", "pins", "flags", "echo" } },
        { "group_members", { "gid", "account_id", "is_admin" } },
        { "franks", { "wire", "contact_id", "sender", "data", "ts" } },
        { "sync_tombs", { "wire", "at" } },
        { "sync_cleared", { "k", "at" } },
        { "inbound_taken", { "relay_id", "sender", "wire", "pending", "at" } },
        { "inbound_failures", { "relay_id", "n", "at" } },
    };
    return tables;
}

// Kept in name order, because it is compared directly with a sorted query result.
const std::vector<std::string> kIndexes = { "idx_contacts_account", "idx_messages_album", "idx_messages_contact",
    "idx_messages_contact_sent", "idx_messages_wire" };

std::vector<std::string> tables(RawDb& db)
{
    return db.column("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' ORDER BY name");
}

std::vector<std::string> indexes(RawDb& db)
{
    // Indexes that SQLite makes by itself for primary keys and unique columns have no SQL text, so
    // this condition leaves them out.
    return db.column("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
}

std::vector<std::string> tableNames()
{
    std::vector<std::string> names;
    for (const auto& [name, columns] : schema31())
        names.push_back(name);
    return names;
}

std::set<std::string> asSet(const Columns& columns)
{
    // Drops the order for upgraded files: ALTER TABLE adds columns at the end, so they may stand
    // elsewhere than in a fresh database.
    return { columns.begin(), columns.end() };
}

// Gives the schema tests one full opening through the store, after which they inspect the file on
// their own connection.
class SchemaTest : public MessageStoreTest {
protected:
    // Opens the account database with the store and closes it again.
    void openAndClose()
    {
        // Problems from each opening are added to the fixture's list, so a test that opens twice
        // clears the list in between.
        MessageStore store;
        watch(store);
        await(store.open(kStoreKey));
        ASSERT_TRUE(store.isOpen()) << store.openError().value_or(QString()).toStdString();
        // Without this check, a file that was set aside and replaced by an empty one could pass
        // for a successful upgrade.
        EXPECT_FALSE(store.reset());
        await(store.close());
    }
};

TEST_F(SchemaTest, fresh_database_has_version_31_and_every_table_in_create_order)
{
    openAndClose();
    EXPECT_TRUE(problems.empty());
    RawDb plain(plainCopy(dbPath()), QString());
    EXPECT_EQ(plain.text("PRAGMA user_version"), "31");
    EXPECT_EQ(tables(plain), tableNames());
    // Compares the lists directly, order included, which only a fresh database is held to.
    for (const auto& [name, columns] : schema31())
        EXPECT_EQ(plain.columns(name), columns) << name;
    EXPECT_EQ(indexes(plain), kIndexes);
    // Compares the whole statement because the WHERE clause matters: it keeps NULL and empty
    // account ids out of the unique rule.
    EXPECT_EQ(plain.text("SELECT sql FROM sqlite_master WHERE name = 'idx_contacts_account'"),
        "CREATE UNIQUE INDEX idx_contacts_account ON contacts (account_id) "
        "WHERE account_id IS NOT NULL AND account_id <> ''");
}

TEST_F(SchemaTest, one_account_id_is_refused_twice_while_empty_ones_repeat)
{
    openAndClose();
    RawDb db(dbPath(), kStoreKey);
    ASSERT_EQ(
        db.exec("INSERT INTO contacts (id, nickname, handle, account_id) VALUES ('a', 'A', 'a', 'acc')"), SQLITE_OK);
    EXPECT_EQ(db.exec("INSERT INTO contacts (id, nickname, handle, account_id) VALUES ('b', 'B', 'b', 'acc')"),
        SQLITE_CONSTRAINT);
    // The first letter of the id picks the value: "n" rows get NULL and "e" rows an empty string,
    // two of each, so both kinds are shown to repeat.
    for (const char* id : { "n1", "n2", "e1", "e2" }) {
        const std::string account = id[0] == 'n' ? "NULL" : "''";
        EXPECT_EQ(db.exec(std::string("INSERT INTO contacts (id, nickname, handle, account_id) VALUES ('") + id
                      + "', 'X', 'x', " + account + ")"),
            SQLITE_OK)
            << id << ": " << db.error();
    }
}

TEST_F(SchemaTest, message_with_only_required_columns_reads_back_the_defaults)
{
    openAndClose();
    RawDb db(dbPath(), kStoreKey);
    ASSERT_EQ(
        db.exec("INSERT INTO messages (id, contact_id, body, mine, ts) VALUES ('m', 'c', 'hi', 1, 5)"), SQLITE_OK);
    // Reads as status 3, media_kind 0, then ten columns that must all be 0. Joining with NULL
    // gives NULL, so one column without a default would spoil the whole text.
    EXPECT_EQ(db.text("SELECT status || ',' || media_kind || ',' || view_once || viewed || read_receipt_sent || "
                      "forwarded || deleted || edited || expires_at || system || perms || media_gone FROM messages"),
        "3,0,0000000000");
}

TEST_F(SchemaTest, version_1_file_reaches_every_table_column_and_index_and_keeps_its_rows)
{
    buildFixture(dbPath(), QStringLiteral("v1"));
    openAndClose();
    RawDb db(dbPath(), kStoreKey);
    EXPECT_EQ(db.text("PRAGMA user_version"), "31");
    EXPECT_EQ(tables(db), tableNames());
    // Checks the columns as sets, since the upgrade promises that they are all there but not in
    // which order.
    for (const auto& [name, columns] : schema31())
        EXPECT_EQ(asSet(db.columns(name)), asSet(columns)) << name;
    EXPECT_EQ(indexes(db), kIndexes);
    // Old rows keep their id and body and come out with a sent_ts; a NULL there would turn the
    // whole joined value into NULL.
    EXPECT_EQ(db.column("SELECT id || ':' || body || ':' || sent_ts FROM messages ORDER BY id"),
        (std::vector<std::string> { "m1:hello:1000", "m2:hi:2000" }));
}

TEST_F(SchemaTest, version_25_file_gains_later_columns_and_marks_old_receipts_unrecorded)
{
    buildFixture(dbPath(), QStringLiteral("v25"));
    openAndClose();
    EXPECT_TRUE(problems.empty());
    RawDb db(dbPath(), kStoreKey);
    EXPECT_EQ(db.text("PRAGMA user_version"), "31");
    EXPECT_EQ(asSet(db.columns("messages")), asSet(schema31().at("messages")));
    // id: sent_ts, delivered_ts, read_ts, seen_ts.
    EXPECT_EQ(db.column("SELECT id || ' ' || sent_ts || ' ' || coalesce(delivered_ts, '-') || ' ' || "
                        "coalesce(read_ts, '-') || ' ' || coalesce(seen_ts, '-') FROM messages ORDER BY ts"),
        (std::vector<std::string> {
            "own-sending 1001 - - -",
            "own-sent 1002 - - -",
            "own-delivered 1003 0 - -",
            "own-read 1004 0 0 -",
            "received 1005 - - 0",
            "notice 1006 - - -",
        }));
}

TEST_F(SchemaTest, version_14_file_folds_one_accounts_conversations_and_keeps_ended_nullable)
{
    buildFixture(dbPath(), QStringLiteral("v14"));
    openAndClose();
    // The fold is reported once, with the number of messages it moved: "bo-dup~m1" and "d3" in the
    // list below.
    EXPECT_EQ(problems,
        (std::vector<Problem> {
            { QStringLiteral("heal_schema"), QStringLiteral("folded a duplicate contact row (2 messages moved)") } }));
    problems.clear();
    openAndClose(); // the heal step of a second opening finds nothing to do
    EXPECT_TRUE(problems.empty());

    RawDb db(dbPath(), kStoreKey);
    EXPECT_EQ(db.column("SELECT id || ' ' || sort_ts FROM contacts ORDER BY id"),
        (std::vector<std::string> { "bo-main 12000", "solo 10", "solo2 20" }));
    // The kept conversation already had an "m1", so the moved message of that id got its old
    // conversation's id in front. "d3" clashed with nothing and kept its id.
    EXPECT_EQ(db.column("SELECT id || ' ' || wire_id FROM messages WHERE contact_id = 'bo-main' ORDER BY ts, id"),
        (std::vector<std::string> { "m1 w1", "m2 w2", "m3 w3", "m4 w4", "m5 w5", "bo-dup~m1 w6", "d3 w7" }));
    // All seven are in the list above, so the fold lost none and left none under the removed
    // contact.
    EXPECT_EQ(db.text("SELECT count(*) FROM messages"), "7");
    EXPECT_EQ(db.text("SELECT count(*) FROM sqlite_master WHERE name = 'idx_contacts_account'"), "1");
    // The two digits are the NOT NULL flag and the default, so "00" means that the column accepts
    // NULL and defaults to 0.
    EXPECT_EQ(db.text("SELECT \"notnull\" || dflt_value FROM pragma_table_info('groups') WHERE name = 'ended'"), "00");
}

TEST_F(SchemaTest, fold_keeps_most_messages_then_newest_then_smallest_id)
{
    // One duplicate pair: how many messages and which sort time contacts "a" and "b" have, and
    // which of them must remain.
    struct Row {
        const char* name;
        int aMessages, bMessages;
        int aSort, bSort;
        const char* kept;
    };
    // Each row makes the earlier rules tie, except the first, where "a" has the newer sort time
    // (900 against 100) and still loses with 1 message to 3.
    const Row rows[] = {
        { "more messages win", 1, 3, 900, 100, "b" },
        { "equal counts: newer sort time wins", 2, 2, 100, 900, "b" },
        { "equal counts and times: smaller id wins", 2, 2, 500, 500, "a" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Works in memory and calls the create and fold steps directly, so no upgrade or other
        // heal step takes part.
        DbConnection db(QStringLiteral(":memory:"));
        MessageStore::_onCreate(db, MessageStore::kSchemaVersion);
        // The unique index would refuse the second contact with account "acc", so it goes before
        // the duplicates are made.
        db.runOnce("DROP INDEX idx_contacts_account");
        for (const char* id : { "a", "b" }) {
            const bool isA = id[0] == 'a';
            db.run("INSERT INTO contacts (id, nickname, handle, account_id, sort_ts) VALUES (?, 'N', 'h', 'acc', ?)",
                { QString::fromLatin1(id), qint64(isA ? row.aSort : row.bSort) });
            // Message ids start from 0 in both conversations, so every case has clashing ids that
            // the fold must keep apart.
            for (int i = 0; i < (isA ? row.aMessages : row.bMessages); ++i)
                db.run("INSERT INTO messages (id, contact_id, body, mine, ts) VALUES (?, ?, '', 0, 1)",
                    { QString::number(i), QString::fromLatin1(id) });
        }
        DbProblems found;
        MessageStore::_ensureContactAccountUnique(db, found);
        const DbRows left = db.runOnce("SELECT id FROM contacts");
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left.front().textAt(0), QString::fromLatin1(row.kept));
        // In the first case 1 + 3 messages must leave 4; a clash that overwrote or dropped a row
        // would leave fewer.
        EXPECT_EQ(db.runOnce("SELECT count(*) FROM messages").front().integerAt(0), row.aMessages + row.bMessages);
        ASSERT_EQ(found.size(), 1u);
    }
}

TEST_F(SchemaTest, missing_seen_ts_is_added_reported_once_and_backfilled)
{
    openAndClose();
    {
        RawDb db(dbPath(), kStoreKey);
        // Removes the column but leaves the version at 31, so the version number gives no hint and
        // the heal step has to notice the gap itself. One received and one own row are added to
        // tell the backfill apart.
        ASSERT_EQ(db.exec("ALTER TABLE messages DROP COLUMN seen_ts;"
                          "INSERT INTO messages (id, contact_id, body, mine, ts) VALUES ('r', 'c', 'x', 0, 7);"
                          "INSERT INTO messages (id, contact_id, body, mine, ts) VALUES ('o', 'c', 'x', 1, 8);"),
            SQLITE_OK)
            << db.error();
    }
    openAndClose();
    EXPECT_EQ(problems,
        (std::vector<Problem> {
            { QStringLiteral("heal_schema"), QStringLiteral("added missing messages.seen_ts INTEGER") } }));
    // Empties the list so that the next opening shows whether the repair lasted; a second report
    // would mean that it did not.
    problems.clear();
    openAndClose();
    EXPECT_TRUE(problems.empty());
    RawDb db(dbPath(), kStoreKey);
    // The received row gets 0, seen at an unrecorded time, while the own row stays NULL.
    EXPECT_EQ(db.column("SELECT id || ' ' || coalesce(seen_ts, '-') FROM messages ORDER BY id"),
        (std::vector<std::string> { "o -", "r 0" }));
}

TEST_F(SchemaTest, failed_upgrade_statement_sets_the_file_aside_and_starts_fresh)
{
    // As the error below shows, this file already has the "viewed" column that an upgrade step
    // tries to add.
    buildFixture(dbPath(), QStringLiteral("v2_viewed"));
    const QByteArray before = readBytes(dbPath());
    MessageStore store;
    await(store.open(kStoreKey));
    ASSERT_TRUE(store.isOpen());
    EXPECT_TRUE(store.reset());
    EXPECT_EQ(store.openError(), QStringLiteral("duplicate column name: viewed"));
    await(store.close());
    const QString aside = dbPath() + QStringLiteral(".aside.") + QString::number(clock.nowMs());
    // Equal bytes mean that the failed upgrade left no half-done change in the file before it was
    // set aside.
    EXPECT_EQ(readBytes(aside), before);
    RawDb fresh(dbPath(), kStoreKey);
    EXPECT_EQ(fresh.text("PRAGMA user_version"), "31");
    EXPECT_EQ(fresh.text("SELECT count(*) FROM messages"), "0");
    RawDb old(aside, kStoreKey);
    // The old file is still at version 2 and opens with its own key, so its message can be
    // recovered from it.
    EXPECT_EQ(old.text("PRAGMA user_version"), "2");
    EXPECT_EQ(old.text("SELECT body FROM messages"), "kept aside");
}

} // namespace
} // namespace velkani::test
