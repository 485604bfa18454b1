// Sync marks, backup restore and the legacy migrations of the message
// database.
#include "tests/data/store_ops_b_fixture.h"

#include <chrono>

namespace velkani::test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using SyncMarksTest = StoreOpsBTest;
using MigrationTest = StoreOpsBTest;
using RestoreTest = StoreOpsBTest;

// A group id is its own key, even when an account is given. Any other conversation needs a
// non-empty account, which gives "a:" plus that account: c1 with acc becomes a:acc. An empty
// account counts as none, and without a key no cleared mark can be kept.
TEST(SyncKey, conversation_keys_follow_group_id_or_account)
{
    struct Case {
        QString id;
        std::optional<QString> account;
        std::optional<QString> key;
    };
    const Case cases[] = {
        { u"g:team"_s, std::nullopt, u"g:team"_s },
        { u"g:team"_s, u"acc"_s, u"g:team"_s },
        { u"c1"_s, u"acc"_s, u"a:acc"_s },
        { u"c1"_s, u""_s, std::nullopt },
        { u"c1"_s, std::nullopt, std::nullopt },
        { u"f:work"_s, std::nullopt, std::nullopt },
        { u"saved-self"_s, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(MessageStore::syncKeyFor(c.id, c.account), c.key);
    }
}

TEST_F(SyncMarksTest, tombstones_need_a_wire_id_and_keep_one_row_per_wire)
{
    message("c", "no-wire", "");
    // The message gets a wire first and loses it through the update, so that the column holds an
    // empty text for certain. An empty wire must count as none, or unrelated messages would share
    // one tombstone.
    message("c", "empty-wire", "x");
    sql("UPDATE messages SET wire_id = '' WHERE id = 'empty-wire'");
    message("c", "a", "w1");
    message("d", "b", "w1");

    await(store._tombstone(u"c"_s, u"no-wire"_s));
    await(store._tombstone(u"c"_s, u"empty-wire"_s));
    // No message has this id, so there is no wire to look up and the call must end without a mark
    // or a problem.
    await(store._tombstone(u"c"_s, u"gone"_s));
    EXPECT_TRUE(await(store.syncTombstones()).tombs.isEmpty());

    await(store._tombstone(u"c"_s, u"a"_s));
    clock.advance(5s);
    // Tombstones are keyed by wire alone, not by conversation. The message in d shares w1 with the
    // one in c, so this call refreshes the existing row instead of adding another.
    await(store._tombstone(u"d"_s, u"b"_s));
    // One row with the time after the advance proves both that the row is not doubled and that the
    // later time wins.
    EXPECT_EQ(column("SELECT wire || '@' || at FROM sync_tombs"),
        std::vector<std::string> { "w1@" + std::to_string(clock.nowMs()) });
    EXPECT_EQ(await(store.syncTombstones()).tombs, QSet<QString> { u"w1"_s });
    EXPECT_TRUE(problems.empty());
}

TEST_F(SyncMarksTest, cleared_marks_use_the_sync_key_and_the_latest_time)
{
    sql("INSERT INTO contacts (id, nickname, handle, account_id) VALUES "
        "('c1', 'Ana', 'h', 'acc-1'), ('c2', 'Bo', 'h', NULL), ('g:team', 'Team', '', NULL), "
        "('f:work', 'Work', '', NULL)");
    // c2 and f:work have no account and "missing" has no contact row at all. None of them yields a
    // sync key, so nothing is marked.
    for (const QString& id : { u"c2"_s, u"f:work"_s, u"missing"_s })
        await(store._noteCleared(id));
    EXPECT_TRUE(await(store.syncTombstones()).cleared.isEmpty());

    await(store._noteCleared(u"c1"_s));
    await(store._noteCleared(u"g:team"_s));
    clock.advance(3s);
    // A second clear of the same chat moves its mark forward, since only the latest time tells
    // which messages were cleared.
    await(store._noteCleared(u"c1"_s));
    const auto marks = await(store.syncTombstones());
    // c1 is marked at the present time and the group 3000 ms before it, because only c1 was
    // cleared again after the clock moved. The keys are sync keys, so c1 appears under its account
    // and not under its local id.
    EXPECT_EQ(marks.cleared,
        (QMap<QString, qint64> { { u"a:acc-1"_s, clock.nowMs() }, { u"g:team"_s, clock.nowMs() - 3000 } }));
    EXPECT_TRUE(problems.empty());
}

TEST_F(SyncMarksTest, missing_mark_tables_are_reported_and_read_as_empty)
{
    // The contact needs an account and the message a wire. Without them both calls would stop
    // before they touch the dropped tables, and no problem would be recorded.
    sql("INSERT INTO contacts (id, nickname, handle, account_id) VALUES ('c1', 'Ana', 'h', 'acc-1')");
    message("c1", "a", "w1");
    sql("DROP TABLE sync_tombs; DROP TABLE sync_cleared");
    await(store._tombstone(u"c1"_s, u"a"_s));
    await(store._noteCleared(u"c1"_s));
    const auto marks = await(store.syncTombstones());
    EXPECT_TRUE(marks.tombs.isEmpty());
    EXPECT_TRUE(marks.cleared.isEmpty());
    // Each of the two writes reports once. The read reports once as well although both of its
    // tables are gone, and still gives empty sets.
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].operation, u"sync_tomb"_s);
    EXPECT_EQ(problems[1].operation, u"sync_cleared"_s);
    EXPECT_EQ(problems[2].operation, u"sync_tombs_read"_s);
}

// Derives the wire from the id, so m1 carries w-m1 in whichever conversation it is placed. The
// expected rows below depend on this.
Message backupMessage(const char* id, qint64 t, const char* text)
{
    Message message(QString::fromLatin1(id), false, QString::fromLatin1(text), t);
    message.setWireId(u"w-"_s + QString::fromLatin1(id));
    return message;
}

// What is stored wins over the backup, and only what is absent gets added. Running the same
// restore again must therefore find nothing to do, which matters when a user repeats it.
TEST_F(RestoreTest, restore_keeps_stored_rows_and_twice_changes_nothing)
{
    sql("INSERT INTO contacts (id, nickname, handle, account_id, unread, sort_ts) VALUES "
        "('c1', 'Kept', 'kh', 'acc-1', 4, 50)");
    // Same conversation, id and wire as a message in the backup, but another body and time 1. Both
    // must still be there after the restore.
    message("c1", "m1", "w-m1", "stored body");
    const QList<Contact> contacts { Contact(u"c1"_s, u"Backup"_s, u"bh"_s, true, u"acc-1"_s),
        Contact(u"c2"_s, u"Bo"_s, u"boh"_s, true, std::nullopt) };
    // m1 occurs in c1 and in c2 with the same wire, so message identity has to be per
    // conversation. The orphan chat has no contact in the backup: its message is restored, but no
    // contact row is made up for it.
    const QMap<QString, QList<Message>> messages {
        { u"c1"_s, { backupMessage("m1", 700, "backup body"), backupMessage("m2", 800, "new") } },
        { u"c2"_s, { backupMessage("m1", 300, "bo one"), backupMessage("m3", 900, "bo two") } },
        { u"orphan"_s, { backupMessage("o1", 10, "no contact") } },
    };
    // In SQL a null joined with || makes the whole text null, so the nullable account is replaced
    // by "-" to keep the row visible in the comparison.
    const std::string contactRows
        = "SELECT id || '|' || nickname || '|' || handle || '|' || online || '|' || COALESCE(account_id, '-') || '|' "
          "|| unread || '|' || sort_ts FROM contacts ORDER BY id";
    const std::string messageRows
        = "SELECT contact_id || '/' || id || '/' || body || '/' || ts || '/' || COALESCE(wire_id, '-') FROM messages "
          "ORDER BY contact_id, id";

    await(store.restoreBackup(contacts, messages));
    const auto contactsOnce = column(contactRows);
    const auto messagesOnce = column(messageRows);
    // The row of c1 is left untouched, including its sort time of 50, although m2 at 800 was added
    // to it. c2 is new and takes the time of its newest message, 900.
    EXPECT_EQ(contactsOnce, (std::vector<std::string> { "c1|Kept|kh|0|acc-1|4|50", "c2|Bo|boh|1|-|0|900" }));
    EXPECT_EQ(messagesOnce,
        (std::vector<std::string> { "c1/m1/stored body/1/w-m1", "c1/m2/new/800/w-m2", "c2/m1/bo one/300/w-m1",
            "c2/m3/bo two/900/w-m3", "orphan/o1/no contact/10/w-o1" }));

    await(store.restoreBackup(contacts, messages));
    EXPECT_EQ(column(contactRows), contactsOnce);
    EXPECT_EQ(column(messageRows), messagesOnce);
}

// A backup may know the same person under another local id. The account decides: its messages go
// to the contact that already has that account, and no second contact is created for it.
TEST_F(RestoreTest, backup_chat_of_a_known_account_goes_into_the_existing_row)
{
    sql("INSERT INTO contacts (id, nickname, handle, account_id, sort_ts) VALUES "
        "('old', 'Ana', 'h', 'acc-1', 100), ('late', 'Bo', 'h', 'acc-2', 5000)");
    const QList<Contact> contacts { Contact(u"new"_s, u"Ana"_s, u"h"_s, false, u"acc-1"_s),
        Contact(u"new2"_s, u"Bo"_s, u"h"_s, false, u"acc-2"_s) };
    const QMap<QString, QList<Message>> messages {
        { u"new"_s, { backupMessage("m1", 400, "a"), backupMessage("m2", 500, "b") } },
        { u"new2"_s, { backupMessage("m3", 600, "c") } },
    };
    await(store.restoreBackup(contacts, messages));
    // The sort time only moves forward. For old the newest restored message at 500 beats 100; for
    // late the message at 600 does not beat 5000.
    EXPECT_EQ(column("SELECT id || ':' || sort_ts FROM contacts ORDER BY id"),
        (std::vector<std::string> { "late:5000", "old:500" }));
    EXPECT_EQ(column("SELECT contact_id || '/' || id FROM messages ORDER BY id"),
        (std::vector<std::string> { "old/m1", "old/m2", "late/m3" }));
}

TEST_F(RestoreTest, failed_restore_rolls_back_whole_and_reaches_the_caller)
{
    // ABORT undoes just the failing statement and leaves the surrounding transaction open. The
    // empty tables checked below therefore show that the restore itself rolls back the contact and
    // the message "good" that came before.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.id = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); "
        "END");
    const QList<Contact> contacts { Contact(u"c1"_s, u"Ana"_s, u"h"_s) };
    const QMap<QString, QList<Message>> messages { { u"c1"_s,
        { backupMessage("good", 1, "a"), backupMessage("bad", 2, "b") } } };
    EXPECT_ANY_THROW(await(store.restoreBackup(contacts, messages)));
    EXPECT_EQ(text("SELECT COUNT(*) FROM contacts"), "0");
    EXPECT_EQ(text("SELECT COUNT(*) FROM messages"), "0");

    MessageStore closed;
    // A store that is not open ignores the restore and does not throw.
    await(closed.restoreBackup(contacts, messages));
}

using MessageChangeTest = StoreOpsBTest;

// Runs the public changes of a message from end to end, where other tests call the single steps:
// each must drop the frank of the message it touches and leave a sync mark where one is due.
TEST_F(MessageChangeTest, edits_deletes_and_clears_drop_franks_and_leave_marks)
{
    sql("INSERT INTO contacts (id, nickname, handle, account_id) VALUES ('c1', 'Ana', 'h', 'acc-1'), "
        "('g:team', 'Team', '', NULL)");
    const Json material { { "k", "v" } };
    // Each id gets a message and a frank. e, b and d are changed below in three different ways,
    // and k is left alone to show that the rest survives.
    for (const char* id : { "e", "b", "d", "k" }) {
        message("c1", id, std::string("w-") + id);
        await(store.keepFrank(u"c1"_s, u"s"_s, u"w-"_s + QString::fromLatin1(id), material));
    }
    await(store.updateMessageText(u"c1"_s, u"e"_s, u"edited"_s));
    await(store.updateMessageBody(u"c1"_s, u"b"_s, u"replaced"_s));
    await(store.deleteMessage(u"c1"_s, u"d"_s));
    EXPECT_EQ(await(store.franksByWire(u"c1"_s, u"s"_s)).keys(), QList<QString> { u"w-k"_s });
    // Only the deleted message leaves a tombstone; a changed text or body does not count as a
    // deletion.
    EXPECT_EQ(await(store.syncTombstones()).tombs, QSet<QString> { u"w-d"_s });

    message("g:team", "g1", "w-g1");
    await(store.clearMessages(u"g:team"_s));
    // The mark for c1 is built from the account in its contact row, so it has to be worked out
    // before that row is gone. A key of a:acc-1 below proves that order.
    await(store.deleteContact(u"c1"_s));
    const auto marks = await(store.syncTombstones());
    EXPECT_EQ(marks.cleared.keys(), (QList<QString> { u"a:acc-1"_s, u"g:team"_s }));
    // The frank of k was still there before the contact was deleted, so it must have gone along
    // with its messages.
    EXPECT_EQ(text("SELECT COUNT(*) FROM franks"), "0");
    EXPECT_TRUE(problems.empty());
}

// Franks and marks are side work. When their tables fail, the edit, the deletion and the clearing
// must still go through, as the empty message table shows.
TEST_F(MessageChangeTest, message_changes_complete_on_a_store_without_frank_and_mark_tables)
{
    sql("INSERT INTO contacts (id, nickname, handle, account_id) VALUES ('c1', 'Ana', 'h', 'acc-1')");
    message("c1", "a", "w-a");
    message("c1", "b", "w-b");
    sql("DROP TABLE franks; DROP TABLE sync_tombs; DROP TABLE sync_cleared");
    await(store.updateMessageText(u"c1"_s, u"a"_s, u"edited"_s));
    await(store.deleteMessage(u"c1"_s, u"b"_s));
    await(store.clearMessages(u"c1"_s));
    EXPECT_EQ(text("SELECT COUNT(*) FROM messages"), "0");
    // The problems are checked by name and not by number or position, since one change may run the
    // same failing step more than once.
    QStringList operations;
    for (const Problem& problem : problems)
        operations.append(problem.operation);
    EXPECT_TRUE(operations.contains(u"prune_franks"_s));
    EXPECT_TRUE(operations.contains(u"sync_tomb"_s));
    EXPECT_TRUE(operations.contains(u"sync_cleared"_s));
}

TEST_F(MigrationTest, legacy_saved_chat_becomes_the_saved_focus_once)
{
    sql("INSERT INTO contacts (id, nickname, handle, sort_ts) VALUES ('saved-self', 'Notes', '', 7)");
    message("saved-self", "m1", "w1");
    message("saved-self", "m2", "w2");
    await(store.migrateLegacySavedToFocus());
    // The contact gets a new id and name but keeps its sort time of 7, so the chat stays at its
    // place in the list.
    EXPECT_EQ(column("SELECT id || '|' || nickname || '|' || sort_ts FROM contacts"),
        std::vector<std::string> { "f:legacy-saved|Saved|7" });
    EXPECT_EQ(column("SELECT DISTINCT contact_id FROM messages"), std::vector<std::string> { "f:legacy-saved" });

    // The second run finds no saved-self contact any more and has to leave contacts and messages
    // as they are, so the migration can be repeated without harm to the result.
    await(store.migrateLegacySavedToFocus());
    EXPECT_EQ(column("SELECT id FROM contacts"), std::vector<std::string> { "f:legacy-saved" });
    EXPECT_EQ(text("SELECT COUNT(*) FROM messages"), "2");
    EXPECT_TRUE(problems.empty());
}

// Here the new id is already taken, so the old contact cannot simply be renamed. Its message moves
// over beside the one already there, and the old row is removed.
TEST_F(MigrationTest, legacy_saved_chat_folds_into_an_existing_saved_focus)
{
    sql("INSERT INTO contacts (id, nickname, handle) VALUES ('saved-self', 'Notes', ''), "
        "('f:legacy-saved', 'Saved', '')");
    message("saved-self", "m1", "w1");
    message("f:legacy-saved", "m0", "w0");
    await(store.migrateLegacySavedToFocus());
    EXPECT_EQ(column("SELECT id FROM contacts"), std::vector<std::string> { "f:legacy-saved" });
    EXPECT_EQ(column("SELECT contact_id || '/' || id FROM messages ORDER BY id"),
        (std::vector<std::string> { "f:legacy-saved/m0", "f:legacy-saved/m1" }));
}

TEST_F(MigrationTest, no_save_bit_reaches_every_listed_wire_across_batches)
{
    // Every message has one wire of its own. Number 401 starts with perms 2 and is the last one
    // listed; number 402 is not listed and serves as the control.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 402) "
        "INSERT INTO messages (contact_id, id, wire_id, body, mine, ts, perms) "
        "SELECT 'c', 'm' || i, 'w' || i, 'x', 0, i, CASE WHEN i = 401 THEN 2 ELSE 0 END FROM n");
    QStringList wires;
    for (int i = 1; i <= 401; ++i)
        wires.append(u"w%1"_s.arg(i));
    // The result is the number of messages changed, summed over the batches: 401 wires with one
    // message each.
    EXPECT_EQ(await(store.migrateNoSaveWires(wires)), 401);
    EXPECT_EQ(text("SELECT COUNT(*) FROM messages WHERE perms & 1 = 1"), "401");
    // 2 combined with bit 1 gives 3. As this is the last wire of the list, it also shows that the
    // final batch was not forgotten.
    EXPECT_EQ(text("SELECT perms FROM messages WHERE id = 'm401'"), "3"); // the bit is added, never replacing
    EXPECT_EQ(text("SELECT perms FROM messages WHERE id = 'm402'"), "0");
    // An empty list must end as zero changes and not as a statement with nothing to match.
    EXPECT_EQ(await(store.migrateNoSaveWires({})), 0);

    MessageStore closed;
    EXPECT_EQ(await(closed.migrateNoSaveWires(wires)), 0);
}

} // namespace
} // namespace velkani::test
