// Sessions, franks, the call log and stories in the message database.
#include "tests/data/store_ops_b_fixture.h"

#include "app/data/db/db_thread.h"
#include "app/data/db/encrypted_db.h"
#include "app/data/message_store_internal.h"
#include "app/models/call_log_entry.h"
#include "app/models/story_item.h"

#include <chrono>

namespace velkani::test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using SessionsTest = StoreOpsBTest;
using FranksTest = StoreOpsBTest;
using CallLogTest = StoreOpsBTest;
using StoriesTest = StoreOpsBTest;

// This has to be a JSON object, because franksByWire passes over stored data that parses to
// anything else. One test also compares dump() with the stored column, so keepFrank must write
// exactly that text.
const Json kMaterial = Json { { "c", "commit" }, { "k", "key" } };

// A session key is plain text to the store: the "#prev" suffix makes a separate row and has no
// meaning for saving or deleting. Saving under an existing key replaces the value, which is why
// the second save reads back as version 2.
TEST_F(SessionsTest, previous_session_key_survives_deleting_the_current_one)
{
    await(store.saveSession(u"acc|2"_s, u"{\"v\":1}"_s));
    await(store.saveSession(u"acc|2"_s, u"{\"v\":2}"_s));
    await(store.saveSession(u"acc|2#prev"_s, u"{\"v\":0}"_s));
    EXPECT_EQ(await(store.loadSession(u"acc|2"_s)), u"{\"v\":2}"_s);

    await(store.deleteSession(u"acc|2"_s));
    EXPECT_EQ(await(store.loadSession(u"acc|2"_s)), std::nullopt);
    EXPECT_EQ(await(store.loadSession(u"acc|2#prev"_s)), u"{\"v\":0}"_s);
    // "acc" is a prefix of both keys used above, so this shows that the lookup matches the whole
    // key and not its beginning.
    EXPECT_EQ(await(store.loadSession(u"acc"_s)), std::nullopt);
}

// The cap is 20,000 franks for one sender in one conversation. The rows w1 to w20000 have their
// index as time, so "fresh" makes 20,001 and w1, with time 1, has to go while w2 stays. The table
// is checked with plain SQL because no messages exist here: franksByWire prunes first and would
// drop franks that have no message.
TEST_F(FranksTest, newest_frank_over_the_cap_drops_only_the_oldest_of_that_sender)
{
    // 20,000 franks of one sender, older than the clock, and one of another
    // sender in the same conversation that is older still.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO franks (wire, contact_id, sender, data, ts) SELECT 'w' || i, 'c', 's', '{}', i FROM n");
    // With time 0 this is the oldest frank of the whole conversation. If the cap counted per
    // conversation instead of per sender, this row would be dropped before w1.
    sql("INSERT INTO franks (wire, contact_id, sender, data, ts) VALUES ('other', 'c', 't', '{}', 0)");

    await(store.keepFrank(u"c"_s, u"s"_s, u"fresh"_s, kMaterial));

    EXPECT_EQ(text("SELECT COUNT(*) FROM franks WHERE contact_id = 'c' AND sender = 's'"), "20000");
    EXPECT_EQ(text("SELECT COUNT(*) FROM franks WHERE wire = 'w1'"), "0");
    EXPECT_EQ(text("SELECT COUNT(*) FROM franks WHERE wire = 'w2'"), "1");
    EXPECT_EQ(text("SELECT data FROM franks WHERE wire = 'fresh'"), kMaterial.dump());
    EXPECT_EQ(text("SELECT COUNT(*) FROM franks WHERE wire = 'other'"), "1");
    EXPECT_TRUE(problems.empty());
}

// Each case changes message m alone and leaves n as the control, so a pruning that takes too much
// fails just as one that takes too little.
TEST_F(FranksTest, frank_goes_once_its_message_no_longer_stands_as_received)
{
    struct Case {
        const char* name;
        const char* change;
    };
    const Case cases[] = {
        { "deleted", "UPDATE messages SET deleted = 1 WHERE id = 'm'" },
        { "edited", "UPDATE messages SET edited = 1 WHERE id = 'm'" },
        { "burnt", "UPDATE messages SET view_once = 1 WHERE id = 'm'" },
        { "emptied", "UPDATE messages SET body = '' WHERE id = 'm'" },
        { "removed", "DELETE FROM messages WHERE id = 'm'" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse the same ids and wires, and the previous round leaves n and its frank
        // behind, so both tables must start empty.
        sql("DELETE FROM messages; DELETE FROM franks");
        message("c", "m", "w1");
        message("c", "n", "w2");
        await(store.keepFrank(u"c"_s, u"s"_s, u"w1"_s, kMaterial));
        await(store.keepFrank(u"c"_s, u"s"_s, u"w2"_s, kMaterial));
        // Both franks must be readable before the change. Without this check the later one could
        // pass for a frank that was never stored.
        EXPECT_EQ(await(store.franksByWire(u"c"_s, u"s"_s)).keys(), (QList<QString> { u"w1"_s, u"w2"_s }));

        // The change goes straight into the table, past the store's own methods, so nothing can
        // have dropped the frank at this moment. The read below has to find out by comparing
        // franks with messages.
        sql(c.change);
        const auto franks = await(store.franksByWire(u"c"_s, u"s"_s));
        EXPECT_EQ(franks.keys(), QList<QString> { u"w2"_s });
        EXPECT_EQ(franks.value(u"w2"_s), kMaterial);
    }
    EXPECT_TRUE(problems.empty());
}

// _dropFrankOf takes a message id, not a wire, and has to find the frank through the message row.
// That row stays unedited and present here, so the pruning before a read would keep the frank;
// only the explicit drop removes it.
TEST_F(FranksTest, body_replaced_without_edit_mark_drops_that_frank_only)
{
    message("c", "m", "w1");
    message("c", "n", "w2");
    // The same message id and the same wire in a second conversation: the drop has to be limited
    // by contact as well, or d would lose its frank too.
    message("d", "m", "w1");
    await(store.keepFrank(u"c"_s, u"s"_s, u"w1"_s, kMaterial));
    await(store.keepFrank(u"c"_s, u"s"_s, u"w2"_s, kMaterial));
    await(store.keepFrank(u"d"_s, u"s"_s, u"w1"_s, kMaterial));

    await(store._dropFrankOf(u"c"_s, u"m"_s));
    EXPECT_EQ(await(store.franksByWire(u"c"_s, u"s"_s)).keys(), QList<QString> { u"w2"_s });
    EXPECT_EQ(await(store.franksByWire(u"d"_s, u"s"_s)).keys(), QList<QString> { u"w1"_s });
}

TEST_F(FranksTest, material_that_is_no_object_is_skipped_row_by_row)
{
    // Each frank needs a message that still stands as received. Otherwise the pruning before the
    // read would remove the rows, and the check of their data would never be reached.
    message("c", "a", "w1");
    message("c", "b", "w2");
    message("c", "d", "w3");
    // w1 holds an object, w2 valid JSON of another type and w3 text that does not parse. The last
    // two must be left out one by one, without failing the read or losing w1.
    sql("INSERT INTO franks (wire, contact_id, sender, data, ts) VALUES "
        "('w1', 'c', 's', '{\"ok\":1}', 1), ('w2', 'c', 's', '[1,2]', 1), ('w3', 'c', 's', 'not json', 1)");
    const auto franks = await(store.franksByWire(u"c"_s, u"s"_s));
    EXPECT_EQ(franks.keys(), QList<QString> { u"w1"_s });
    EXPECT_EQ(franks.value(u"w1"_s), (Json { { "ok", 1 } }));
}

TEST_F(FranksTest, pruning_one_conversation_leaves_the_others_alone)
{
    // Neither conversation has a message for this wire, so both rows are ripe for pruning. Only
    // the contact given to pruneFranksOn decides that the one of d stays.
    sql("INSERT INTO franks (wire, contact_id, sender, data, ts) VALUES "
        "('gone', 'c', 's', '{}', 1), ('gone', 'd', 's', '{}', 1)");
    // The job opens the same database file through a connection of its own, so the store lets go
    // of it first.
    await(store.close());
    // The path is captured by value because the job runs on the database thread. The connection is
    // opened, used and closed inside the job and never leaves that thread.
    auto job = [path = dbPath()] {
        // Problems from the schema steps are collected apart, so the size returned counts those of
        // the pruning alone.
        DbProblems ignored;
        auto db = openDatabase(path, storeSchemaSteps(ignored), kStoreKey);
        DbProblems problems;
        pruneFranksOn(*db, problems, u"c"_s);
        return problems.size();
    };
    EXPECT_EQ(await(databaseThread().run(std::move(job))), 0u);
    EXPECT_EQ(column("SELECT contact_id FROM franks"), std::vector<std::string> { "d" });
}

// Franks are an extra beside the messages: when their table fails, the store records a problem and
// the caller carries on with an empty result.
TEST_F(FranksTest, missing_frank_table_is_reported_and_never_fails_the_caller)
{
    sql("DROP TABLE franks");
    message("c", "m", "w1");
    await(store.keepFrank(u"c"_s, u"s"_s, u"w1"_s, kMaterial));
    await(store.pruneFranks());
    EXPECT_TRUE(await(store.franksByWire(u"c"_s, u"s"_s)).isEmpty());
    await(store._dropFrankOf(u"c"_s, u"m"_s));

    // Four calls give three problems. The read adds only the entry of its pruning and still
    // returns an empty map, and _dropFrankOf adds none.
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].operation, u"keep_frank"_s);
    EXPECT_EQ(problems[1].operation, u"prune_franks"_s);
    EXPECT_EQ(problems[2].operation, u"prune_franks"_s); // the pruning that precedes every read
    EXPECT_TRUE(problems[0].detail.contains(u"franks"_s));
}

TEST_F(CallLogTest, call_log_reads_newest_first_capped_and_back_into_entries)
{
    // The seeded calls take ids 1 to 300 with times 1 to 300, so the two inserts below must return
    // 301 and 302.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
        "INSERT INTO call_log (peer, reason, ts) SELECT 'p' || i, 'hangup', i FROM n");
    const qint64 id = await(store.insertCallLog(u"g:team"_s, true, true, u"answeredElsewhere"_s, false, 5000, 0));
    // Inserted last but with time 0, this call has the highest id and the oldest time. If the log
    // were sorted by id it would come first; sorted by time it falls past the cap.
    const qint64 next = await(store.insertCallLog(u"acc"_s, false, false, u"hangup"_s, true, 0, 61));
    EXPECT_EQ(id, 301);
    EXPECT_EQ(next, 302);

    const auto rows = await(store.loadCallLog());
    ASSERT_EQ(rows.size(), 300u);
    const CallLogEntry newest = CallLogEntry::fromRow(rows.front());
    // Comparing the whole entry checks that each column written by insertCallLog comes back in the
    // right field through fromRow.
    EXPECT_EQ(newest, (CallLogEntry { id, u"g:team"_s, true, true, u"answeredElsewhere"_s, false, 5000, 0 }));
    EXPECT_EQ(CallLogEntry::fromRow(rows[1]).ts, 300);
    // The newest 300 of 302: the calls at 1 and at 0 fall past the cap.
    EXPECT_EQ(CallLogEntry::fromRow(rows.back()).ts, 2);

    await(store.deleteCallLogEntry(id));
    EXPECT_EQ(text("SELECT COUNT(*) FROM call_log WHERE id = " + std::to_string(id)), "0");
    await(store.clearCallLog());
    EXPECT_TRUE(await(store.loadCallLog()).empty());
}

// A store that was never opened must answer at once: -1 where a row id is due, no value or an
// empty list for reads. The two writes pass by finishing without an exception.
TEST_F(CallLogTest, closed_store_answers_neutral_values_and_writes_nothing)
{
    MessageStore closed;
    EXPECT_EQ(await(closed.insertCallLog(u"p"_s, false, false, u"hangup"_s, false, 1, 0)), -1);
    EXPECT_TRUE(await(closed.loadCallLog()).empty());
    EXPECT_EQ(await(closed.loadSession(u"p"_s)), std::nullopt);
    EXPECT_TRUE(await(closed.loadStories()).empty());
    EXPECT_TRUE(await(closed.franksByWire(u"c"_s, u"s"_s)).isEmpty());
    await(closed.keepFrank(u"c"_s, u"s"_s, u"w"_s, kMaterial));
    await(closed.insertStory(Json { { "id", "s" } }));
    EXPECT_EQ(text("SELECT COUNT(*) FROM call_log"), "0");
}

// Unlike the franks, the call log does not turn a database error into a recorded problem; the
// exception comes out of the awaited call.
TEST_F(CallLogTest, database_errors_of_the_call_log_reach_the_caller)
{
    sql("DROP TABLE call_log");
    EXPECT_ANY_THROW(await(store.insertCallLog(u"p"_s, false, false, u"hangup"_s, false, 1, 0)));
    EXPECT_ANY_THROW(await(store.loadCallLog()));
}

// Builds a row without viewed, viewers or blob_id, so insertStory has to cope with absent keys.
// Own stories carry an empty author.
Json storyRow(const char* id, bool mine, qint64 ts, qint64 expires)
{
    return Json { { "id", id }, { "author", mine ? "" : "friend" }, { "mine", mine }, { "kind", "text" },
        { "body", "hi" }, { "ts", ts }, { "expires", expires } };
}

TEST_F(StoriesTest, second_insert_of_a_story_keeps_the_first_row_and_its_state)
{
    await(store.insertStory(storyRow("s1", false, 20, 100)));
    await(store.markStoryViewed(u"s1"_s));
    await(store.setStoryViewers(u"s1"_s, u"a,b"_s));
    await(store.setStoryReactions(u"s1"_s, u"{\"a\":\"👍\"}"_s));
    await(store.setStoryRepliers(u"s1"_s, u"b"_s));
    // The same id again with a later expiry, viewed reset and another body. All three must lose
    // against the stored row, or a story delivered twice would turn unseen and lose its viewers
    // and reactions.
    Json again = storyRow("s1", false, 20, 999);
    again["viewed"] = 0;
    again["body"] = "changed";
    await(store.insertStory(again));
    // Inserted after s1 but with time 10 against 20, so it must still be listed first.
    await(store.insertStory(storyRow("s0", true, 10, 50)));

    const auto rows = await(store.loadStories());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["id"], "s0"); // oldest first
    const StoryItem story = StoryItem::fromRow(rows[1]);
    EXPECT_EQ(story.body, u"hi"_s);
    EXPECT_EQ(story.expires, 100);
    EXPECT_TRUE(story.viewed);
    EXPECT_EQ(story.viewers, (QStringList { u"a"_s, u"b"_s }));
    EXPECT_EQ(story.reactions.value(u"a"_s), u"👍"_s);
    EXPECT_EQ(story.repliers, QStringList { u"b"_s });
    // The inserted row had no blob_id; it is loaded as a null value and not as an empty text.
    EXPECT_TRUE(rows[1]["blob_id"].is_null());
    EXPECT_TRUE(StoryItem::fromRow(rows[0]).mine);
}

TEST_F(StoriesTest, purge_keeps_own_stories_past_their_expiry)
{
    await(store.insertStory(storyRow("theirs-old", false, 1, 100)));
    await(store.insertStory(storyRow("theirs-new", false, 1, 300)));
    await(store.insertStory(storyRow("mine-old", true, 1, 100)));
    // Its expiry of 900 would outlast the purge at 200; expireStory moves it to 150, and so the
    // purge takes it.
    await(store.insertStory(storyRow("theirs-expired", false, 1, 900)));
    await(store.expireStory(u"theirs-expired"_s, 150));
    await(store.purgeExpiredStories(200));
    // At 200 the expiries 100 and 150 of the others are past and 300 is not. mine-old is also at
    // 100 but stays because it is the user's own; only deleteStory removes it.
    EXPECT_EQ(column("SELECT id FROM stories ORDER BY id"), (std::vector<std::string> { "mine-old", "theirs-new" }));
    await(store.deleteStory(u"mine-old"_s));
    EXPECT_EQ(column("SELECT id FROM stories"), std::vector<std::string> { "theirs-new" });
}

TEST_F(StoriesTest, story_row_keys_never_reach_the_statement)
{
    Json row = storyRow("s1", false, 1, 100);
    // The key holds SQL text that would end the column list if row keys were pasted into the
    // statement. An unknown key has to be ignored, and the rest of the row is still stored.
    row["kind) VALUES ('x'); DROP TABLE stories; --"] = 1;
    await(store.insertStory(row));
    EXPECT_EQ(column("SELECT id FROM stories"), std::vector<std::string> { "s1" });
}

// Story and peer together identify a pending deletion. The second add for s1 and p1 moves the
// limit from 100 to 500, so that row outlives the purge at 200. s1 with p2 is stale at 100, and s2
// with p1 is removed by hand before.
TEST_F(StoriesTest, pending_deletions_replace_remove_and_go_stale)
{
    await(store.addPendingStoryDel(u"s1"_s, u"p1"_s, 100));
    await(store.addPendingStoryDel(u"s1"_s, u"p1"_s, 500));
    await(store.addPendingStoryDel(u"s1"_s, u"p2"_s, 100));
    await(store.addPendingStoryDel(u"s2"_s, u"p1"_s, 100));
    await(store.removePendingStoryDel(u"s2"_s, u"p1"_s));
    await(store.purgeStalePendingStoryDel(200));
    const auto rows = await(store.loadPendingStoryDel());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (Json { { "story_id", "s1" }, { "peer", "p1" }, { "until", 500 } }));
}

} // namespace
} // namespace velkani::test
