// Integrity, write-ahead log, compaction and size reports of the database.
#include "tests/data/message_store_fixture.h"

#include "tests/support/await.h"

#include <QFileInfo>

namespace velkani::test {
namespace {

using namespace Qt::StringLiterals;

using HealthTest = MessageStoreTest;

// Writes `rows` messages of about 1 KiB through a second connection.
void writeMessages(const QString& path, int rows)
{
    // This connection closes on return while the store's stays open. SQLite folds the log into the
    // database when the last connection closes, so the new pages remain in the -wal file for the
    // tests to measure.
    RawDb db(path, kStoreKey);
    // One transaction for all rows avoids a commit for each of them.
    ASSERT_EQ(db.exec("BEGIN"), SQLITE_OK);
    for (int i = 0; i < rows; ++i) {
        ASSERT_EQ(db.exec("INSERT INTO messages (id, contact_id, body, mine, ts) VALUES ('m" + std::to_string(i)
                      + "', 'c', printf('%.1000c', 'x'), 1, " + std::to_string(i) + ")"),
            SQLITE_OK)
            << db.error();
    }
    ASSERT_EQ(db.exec("COMMIT"), SQLITE_OK);
}

// Before the first open there is no path and the size is 0. After close the path is kept, so the
// size is still read from the file, while the calls that need a connection answer as if never
// opened.
TEST_F(HealthTest, closed_store_answers_neutral_values_but_still_measures_its_file)
{
    MessageStore store;
    EXPECT_EQ(await(store.quickCheck()), u"unavailable"_s);
    EXPECT_EQ(await(store.walHealth(true)), Json::object());
    EXPECT_FALSE(await(store.vacuum()));
    EXPECT_EQ(await(store.databaseBytes()), 0); // no path yet

    await(store.open(kStoreKey));
    await(store.close());
    EXPECT_EQ(await(store.quickCheck()), u"unavailable"_s);
    EXPECT_EQ(await(store.walHealth()), Json::object());
    EXPECT_FALSE(await(store.vacuum()));
    EXPECT_EQ(await(store.databaseBytes()), QFileInfo(dbPath()).size());
    EXPECT_GT(await(store.databaseBytes()), 0);
}

TEST_F(HealthTest, open_store_reports_ok_and_its_log_and_a_checkpoint_empties_the_log)
{
    MessageStore store;
    await(store.open(kStoreKey));
    EXPECT_EQ(await(store.quickCheck()), u"ok"_s);
    writeMessages(dbPath(), 200);

    const Json before = await(store.walHealth());
    std::vector<std::string> keys;
    for (const auto& [key, value] : before.items())
        keys.push_back(key);
    // Compared in order, and the order is not alphabetical, so Json has to keep its keys as they
    // were inserted.
    EXPECT_EQ(keys,
        (std::vector<std::string> {
            "db", "wal", "shm", "freelist", "pageSize", "journal", "checkpointed", "walAfter" }));
    const qint64 wal = QFileInfo(dbPath() + u"-wal"_s).size();
    // 200 bodies of 1000 characters make at least 200,000 bytes of log.
    EXPECT_GT(wal, 200 * 1000);
    EXPECT_EQ(before["wal"], wal);
    // No checkpoint was asked for, so the log's size before and after is the same.
    EXPECT_EQ(before["walAfter"], wal);
    EXPECT_EQ(before["db"], QFileInfo(dbPath()).size());
    EXPECT_EQ(before["shm"], QFileInfo(dbPath() + u"-shm"_s).size());
    EXPECT_EQ(before["pageSize"], 4096);
    EXPECT_EQ(before["journal"], "wal");
    EXPECT_EQ(before["checkpointed"], false);

    const Json checkpointed = await(store.walHealth(true));
    // "wal" is the size found before the checkpoint and "walAfter" the one left by it. The pages
    // move into the main file, which is why "db" grows.
    EXPECT_EQ(checkpointed["wal"], wal);
    EXPECT_EQ(checkpointed["checkpointed"], true);
    EXPECT_EQ(checkpointed["walAfter"], 0);
    EXPECT_GT(checkpointed["db"].get<qint64>(), before["db"].get<qint64>());

    // An empty log is not checkpointed.
    const Json again = await(store.walHealth(true));
    EXPECT_EQ(again["wal"], 0);
    EXPECT_EQ(again["checkpointed"], false);
}

// Deleting rows does not shrink the file: SQLite keeps the emptied pages on a free list for reuse,
// and vacuum is what returns them.
TEST_F(HealthTest, deleted_rows_show_as_free_pages_and_vacuum_gives_the_space_back)
{
    MessageStore store;
    await(store.open(kStoreKey));
    writeMessages(dbPath(), 2000);
    {
        RawDb db(dbPath(), kStoreKey);
        ASSERT_EQ(db.exec("DELETE FROM messages"), SQLITE_OK);
    }
    // Brings the inserts and the deletion from the log into the main file before pages and bytes
    // are counted.
    await(store.walHealth(true));
    std::string freePages;
    {
        RawDb db(dbPath(), kStoreKey);
        freePages = db.text("PRAGMA freelist_count");
    }
    const Json health = await(store.walHealth());
    // 2000 bodies of 1000 characters are about 2 MB, or some 488 pages of 4096 bytes even when
    // packed without gaps.
    EXPECT_GT(std::stoll(freePages), 400);
    EXPECT_EQ(health["freelist"], std::stoll(freePages) * 4096);

    const qint64 before = await(store.databaseBytes());
    EXPECT_TRUE(await(store.vacuum()));
    const qint64 after = await(store.databaseBytes());
    // No messages are left, so the rebuilt file must be under a quarter of the old size.
    EXPECT_LT(after, before / 4) << before << " -> " << after;
    EXPECT_EQ(await(store.walHealth())["freelist"], 0);
    EXPECT_EQ(await(store.quickCheck()), u"ok"_s);
}

// The check reads every page of the file; kept in the page cache they would
// stay in memory for the rest of the run.
TEST_F(HealthTest, a_quick_check_keeps_none_of_the_file_s_pages_in_memory)
{
    MessageStore store;
    await(store.open(kStoreKey));
    writeMessages(dbPath(), 6000);
    // Makes sure there is over 6 MiB to read, so that pages kept in memory would clearly pass the
    // 1 MiB limit below.
    EXPECT_GT(await(store.databaseBytes()), 6 << 20);
    // Taken after the writing and the size query, so the difference comes from the check alone.
    const double before = heapInUseMiB();
    EXPECT_EQ(await(store.quickCheck()), u"ok"_s);
    EXPECT_LT(heapInUseMiB() - before, 1.0) << before << " MiB before";
}

} // namespace
} // namespace velkani::test
