/*
 * Fills contacts, groups and messages through the store, or by raw SQL where many or malformed
 * rows are wanted, and checks what the inbox, group, search and wire id reads make of them. Two
 * tests compare the process's heap before and after a large read to see whether database pages
 * stay in memory. Others follow rules that span several tables, such as folding two contacts of
 * one account together, or deleting a group with its chat.
 */
#include "tests/data/store_ops_a_fixture.h"

#include "app/data/db/db_thread.h"
#include "app/data/db/idle_page_cache.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

using ContactStoreTest = StoreOpsTest;

// The window holds 80 messages. A chat of 80 fits and is complete; in a chat of 81 the oldest,
// m000, falls out, leaving m001 to m080.
TEST_F(ContactStoreTest, inbox_window_sets_history_flag_and_wire_sets)
{
    for (const int count : { 80, 81 }) {
        SCOPED_TRACE(count);
        const QString id = u"c%1"_s.arg(count);
        ASSERT_TRUE(await(store.upsertContact(Contact(id, u"C"_s, u"h"_s), count)));
        for (int i = 0; i < count; ++i) {
            // Both chats use the same message ids, so an id is unique within its chat and not
            // across the table. The wire ids carry the chat's id to stay distinct.
            Message m = text(u"m%1"_s.arg(i, 3, 10, QChar(u'0')), 1000 + i, u"x"_s, i % 2 == 0);
            m.setWireId(u"%1-w%2"_s.arg(id).arg(i));
            insert(id, m);
        }
    }
    const auto inbox = await(store.loadConversations(true));
    ASSERT_EQ(inbox.size(), 2);
    // Picked by id, so this test does not depend on the inbox order, which has its own test below.
    const Conversation& full = inbox[0].contact().id() == u"c81"_s ? inbox[0] : inbox[1];
    const Conversation& exact = inbox[0].contact().id() == u"c80"_s ? inbox[0] : inbox[1];
    EXPECT_TRUE(exact.historyComplete());
    EXPECT_EQ(exact.messages().size(), 80);
    EXPECT_TRUE(exact.pastWires().isEmpty() && exact.pastMineWires().isEmpty());
    EXPECT_FALSE(full.historyComplete());
    ASSERT_EQ(full.messages().size(), 80);
    EXPECT_EQ(full.messages().first().id(), u"m001"_s);
    EXPECT_EQ(full.messages().last().id(), u"m080"_s);
    // The sets cover the whole chat, not just what fell out of the window: 41 even messages of
    // one's own and 40 odd ones of the other side. That is why w1, which is still shown, is in
    // them.
    EXPECT_EQ(full.pastMineWires().size() + full.pastWires().size(), 81);
    EXPECT_TRUE(full.pastMineWires().contains(u"c81-w0"_s));
    EXPECT_TRUE(full.pastWires().contains(u"c81-w1"_s));

    // Without the sets the window is the same; the later read gives them.
    const auto bare = await(store.loadConversations(true, MessageStore::kInboxWindow, false));
    ASSERT_EQ(bare.size(), 2);
    for (const Conversation& chat : bare) {
        EXPECT_TRUE(chat.pastWires().isEmpty() && chat.pastMineWires().isEmpty());
        EXPECT_EQ(chat.messages().size(), 80);
        EXPECT_EQ(chat.historyComplete(), chat.contact().id() == u"c80"_s);
    }
    const auto wires = await(store.loadPastWires({ u"c81"_s, u"nobody"_s }));
    // There is one answer for each id asked, in the order asked; an unknown chat gets empty sets
    // instead of being left out.
    ASSERT_EQ(wires.size(), 2u);
    EXPECT_EQ(wires[0].contactId, u"c81"_s);
    EXPECT_EQ(wires[0].theirs, full.pastWires());
    EXPECT_EQ(wires[0].mine, full.pastMineWires());
    EXPECT_TRUE(wires[1].theirs.isEmpty() && wires[1].mine.isEmpty());
}

// Reading every stored wire id of a long chat goes through most of the file;
// kept in the page cache, its pages would stay in memory for the whole run.
TEST_F(ContactStoreTest, reading_a_long_chat_s_wire_ids_keeps_none_of_its_pages_in_memory)
{
    // The bodies alone come to about 6 MB, so pages kept in the cache would go far past the 1 MiB
    // allowed below. With mine set to 0, all 6000 wire ids belong to the other side.
    raw("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 5999) "
        "INSERT INTO messages (id, contact_id, body, mine, ts, wire_id) "
        "SELECT 'm' || i, 'c', printf('%.1000c', 'x'), 0, i, 'w' || i FROM n");
    // Measured after the rows are written, so that memory left over from filling the table is not
    // counted.
    const double before = heapInUseMiB();
    {
        // The inner block frees the 6000 strings of the result before the heap is measured again.
        const auto wires = await(store.loadPastWires({ u"c"_s }));
        ASSERT_EQ(wires.size(), 1u);
        EXPECT_EQ(wires[0].theirs.size(), 6000);
    }
    EXPECT_LT(heapInUseMiB() - before, 1.0) << before << " MiB before";
}

// A search reads every page of the chat: the cache keeps them for the reads
// that follow at once, and lets them go once the database has been idle.
TEST_F(ContactStoreTest, a_search_s_pages_stay_cached_only_until_the_database_is_idle)
{
    // Every body consists of the letter x, so the last search matches all 6000 rows, yet it
    // returns 200: results are capped.
    raw("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 5999) "
        "INSERT INTO messages (id, contact_id, body, mine, ts) "
        "SELECT 'm' || i, 'c', printf('%.1000c', 'x'), 0, i FROM n");
    const double before = heapInUseMiB();
    // No body holds this word, so the result is empty and the growth measured next comes from
    // cached pages, not from found messages.
    EXPECT_TRUE(await(store.searchMessages(u"c"_s, u"needle"_s)).isEmpty());
    EXPECT_GT(heapInUseMiB() - before, 4.0) << "the search's pages are not cached";
    // Three times the idle delay leaves room for a late timer. Nothing may use the store
    // meanwhile, or the database would not be idle.
    QTest::qWait(int(kDbIdleRelease.count()) * 3);
    databaseThread().drain();
    EXPECT_LT(heapInUseMiB() - before, 1.0) << before << " MiB before";
    // The pages come back for the next read.
    EXPECT_EQ(await(store.searchMessages(u"c"_s, u"x"_s)).size(), 200);
}

// A contact whose id is "g:" and a group id gets that group attached. With no such group row it is
// still listed, without a group. A sort time of 0 puts p last and gives no listed time.
TEST_F(ContactStoreTest, inbox_orders_by_sort_time_and_attaches_groups)
{
    await(store.upsertGroup(Group(u"g1"_s, u"Team"_s, { u"a"_s, u"b"_s }, { u"b"_s, u"z"_s }, 2, u"a"_s)));
    ASSERT_TRUE(await(store.upsertContact(Contact(u"g:g1"_s, u"Team"_s, u""_s), 200)));
    ASSERT_TRUE(await(store.upsertContact(Contact(u"g:missing"_s, u"M"_s, u""_s), 300)));
    ASSERT_TRUE(await(store.upsertContact(Contact(u"p"_s, u"P"_s, u"h"_s), 0)));
    const auto inbox = await(store.loadConversations(true));
    ASSERT_EQ(inbox.size(), 3);
    EXPECT_EQ(inbox[0].contact().id(), u"g:missing"_s);
    EXPECT_FALSE(inbox[0].group());
    ASSERT_TRUE(inbox[1].group());
    EXPECT_EQ(inbox[1].group()->members(), (QStringList { u"a"_s, u"b"_s }));
    // z was given as an admin but is not a member, so of b and z only b comes back.
    EXPECT_EQ(inbox[1].group()->admins(), QStringList { u"b"_s });
    EXPECT_EQ(inbox[1].listedAt(), 200);
    EXPECT_FALSE(inbox[2].listedAt());
}

// The second call leaves out sort time and unread count. Left out means unchanged, not zero: 500
// and 4 stay while the nickname and online state are replaced.
TEST_F(ContactStoreTest, contact_update_without_sort_time_or_unread_keeps_both)
{
    ASSERT_TRUE(await(store.upsertContact(Contact(u"c1"_s, u"Old"_s, u"h"_s), 500, 4)));
    ASSERT_TRUE(await(store.upsertContact(Contact(u"c1"_s, u"New"_s, u"h2"_s, true))));
    const auto inbox = await(store.loadConversations(true));
    ASSERT_EQ(inbox.size(), 1);
    EXPECT_EQ(inbox[0].contact().nickname(), u"New"_s);
    EXPECT_TRUE(inbox[0].contact().online());
    EXPECT_EQ(inbox[0].unread(), 4);
    EXPECT_EQ(inbox[0].listedAt(), 500);
}

// The account already belongs to c1, so no row is made for c2 and the call answers c1; callers
// must go on with the returned id. The first row keeps its nickname and its unread count of 2, but
// takes the newer handle and the later time, 300.
TEST_F(ContactStoreTest, second_row_for_an_account_is_folded_into_the_first)
{
    ASSERT_TRUE(await(store.upsertContact(Contact(u"c1"_s, u"Kept"_s, u"h"_s, false, u"acct"_s), 100, 2)));
    const auto id = await(store.upsertContactId(Contact(u"c2"_s, u"Other"_s, u"h2"_s, true, u"acct"_s), 300, 9));
    EXPECT_EQ(id, u"c1"_s);
    const auto inbox = await(store.loadConversations(true));
    ASSERT_EQ(inbox.size(), 1);
    EXPECT_EQ(inbox[0].contact().nickname(), u"Kept"_s);
    EXPECT_EQ(inbox[0].contact().handle(), u"h2"_s);
    EXPECT_EQ(inbox[0].unread(), 2);
    EXPECT_EQ(inbox[0].listedAt(), 300);
    // An empty account id is read back as no account at all.
    ASSERT_TRUE(await(store.upsertContact(Contact(u"c3"_s, u"Blank"_s, u"h"_s, false, u""_s))));
    EXPECT_EQ(await(store.accountIdOfContact(u"c3"_s)), std::nullopt);
    EXPECT_EQ(await(store.accountIdOfContact(u"c1"_s)), u"acct"_s);
}

TEST_F(ContactStoreTest, deleting_a_group_chat_removes_group_members_and_messages)
{
    // The admin is a member here; one who is not would be lost on loading, as the inbox test
    // shows, and the comparison below would fail.
    Group group(
        u"g1"_s, u"Team"_s, { u"a"_s, u"b"_s }, { u"a"_s }, 1, u"a"_s, u"d"_s, std::nullopt, false, { u"w1"_s }, 1);
    await(store.upsertGroup(group));
    ASSERT_TRUE(await(store.upsertContact(Contact(u"g:g1"_s, u"Team"_s, u""_s))));
    insert(u"g:g1"_s, text(u"m1"_s, 1));
    const auto groups = await(store.loadGroups());
    ASSERT_TRUE(groups.contains(u"g1"_s));
    EXPECT_TRUE(*groups.constFind(u"g1"_s) == group);
    await(store.deleteContact(u"g:g1"_s));
    RawDb db(dbPath(), kStoreKey);
    for (const char* count : { "SELECT COUNT(*) FROM groups", "SELECT COUNT(*) FROM group_members",
             "SELECT COUNT(*) FROM messages", "SELECT COUNT(*) FROM contacts" })
        EXPECT_EQ(db.text(count), "0") << count;
    // Deleting leaves a record of the cleared chat behind, under the contact's id and not the bare
    // group id.
    EXPECT_EQ(db.text("SELECT k FROM sync_cleared"), "g:g1");
}

// A column that does not parse costs its own value only: the group loads with no pins and no echo.
TEST_F(ContactStoreTest, malformed_group_columns_still_load_the_group)
{
    raw("INSERT INTO groups (gid, name, created_by, pins, echo) VALUES ('g1', 'N', 'a', '{', 'not json')");
    const auto groups = await(store.loadGroups());
    ASSERT_TRUE(groups.contains(u"g1"_s));
    EXPECT_TRUE(groups.constFind(u"g1"_s)->pins().isEmpty());
    EXPECT_FALSE(groups.constFind(u"g1"_s)->echo());
}

// Merging a row into itself on an open store is no failure and answers 0; -1 is kept for a merge
// that could not be done.
TEST_F(ContactStoreTest, merge_failure_is_reported_and_answers_minus_one)
{
    EXPECT_EQ(await(store.mergeContactRows(u"c1"_s, u"c1"_s)), 0);
    MessageStore closed;
    watch(closed);
    EXPECT_EQ(await(closed.mergeContactRows(u"a"_s, u"b"_s)), -1);
    EXPECT_EQ(problems.back().operation, u"mergeContactRows"_s);
}

} // namespace
} // namespace velkani::test
