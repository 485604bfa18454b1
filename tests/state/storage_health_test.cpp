// The storage health report: when the write-ahead log forces a truncating
// checkpoint, and the checkpoint itself on a real database.

#include "app/state/prefs/prefs_family.h"
#include "app/state/prefs/storage_health.h"
#include "tests/state/store_fixture.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Decimal megabytes, while the limit is in binary ones: 8 MiB is 8,388,608 bytes, so 9 MB lies
// above it and 8 MB would not.
constexpr qint64 kMB = 1'000'000;

// Either limit is enough, and both are strict: 3 MB exceeds half of 4 MB, but 2 MB only equals it.
// An empty file is excluded separately, since a log of 1 byte would otherwise exceed half of 0.
TEST(StorageHealth, a_log_too_large_for_its_file_or_above_8_mib_forces_a_checkpoint)
{
    struct Row {
        const char* name;
        qint64 wal;
        qint64 db;
        bool checkpoint;
    };
    const std::vector<Row> rows {
        { "9 MB on 100 MB: above 8 MiB", 9 * kMB, 100 * kMB, true },
        { "3 MB on 4 MB: above half the file", 3 * kMB, 4 * kMB, true },
        { "3 MB on 10 MB", 3 * kMB, 10 * kMB, false },
        { "exactly 8 MiB on 100 MB", 8'388'608, 100 * kMB, false },
        { "exactly half the file", 2 * kMB, 4 * kMB, false },
        { "any log beside an empty file", 1, 0, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(StorageHealth::needsCheckpoint(row.wal, row.db), row.checkpoint);
    }
}

class StorageHealthTest : public test::StoreTest { };

TEST_F(StorageHealthTest, a_grown_log_is_truncated_once_and_logged_with_its_size_before)
{
    putPhrase();
    AppState& s = state();
    test::await(s.initStore());
    ASSERT_TRUE(s.messageStore().isOpen());
    // The boot check may log after initStore() has returned, so its entry is waited for.
    VELKANI_WAIT_TRUE(!logged(u"db"_s, u"health").empty());
    const Json boot = Json::parse(logged(u"db"_s, u"health").front());
    EXPECT_EQ(boot["check"], "ok");
    EXPECT_EQ(boot["journal"], "wal");

    // Writes until the log is larger than half the file.
    const QString text(4000, u'x');
    Json before;
    for (int batch = 0; batch < 40; ++batch) {
        QList<Message> messages;
        // Numbering by batch * 1000 + i keeps ids apart: batch 0 ends at m199 and batch 1 starts
        // at m1000. Every batch thus adds 200 new rows with 800,000 characters of text.
        for (int i = 0; i < 200; ++i)
            messages.append(Message(u"m"_s + QString::number(batch * 1000 + i), true, text, 1'000 + i));
        test::await(s.messageStore().seedAll({ Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s), messages) }));
        before = test::await(s.messageStore().walHealth());
        if (StorageHealth::needsCheckpoint(before["wal"].get<qint64>(), before["db"].get<qint64>()))
            break;
    }
    // The loop can also end by running out of batches, so the condition is checked again before
    // the report relies on it.
    ASSERT_TRUE(StorageHealth::needsCheckpoint(before["wal"].get<qint64>(), before["db"].get<qint64>()))
        << before.dump();
    const size_t mark = test::logMark();

    const Json report = test::await(s.prefs().storageHealth());
    EXPECT_EQ(report["checkpointed"], true);
    EXPECT_EQ(report["walAfter"], 0);
    // Nothing writes between the last measurement and the report, so the logged size before the
    // checkpoint must equal the one measured in the loop.
    const Json expected { { "wal", before["wal"] }, { "after", 0 }, { "forced", false } };
    EXPECT_EQ(test::loggedData(u"db"_s, u"wal_checkpoint", mark), std::vector<std::string> { expected.dump() });

    // The log is now empty and below both limits, so a second report neither truncates nor logs
    // again.
    const Json again = test::await(s.prefs().storageHealth());
    EXPECT_EQ(again["checkpointed"], false);
    EXPECT_EQ(again["wal"], 0);
    EXPECT_EQ(test::loggedData(u"db"_s, u"wal_checkpoint", mark).size(), 1u);
}

// initStore() is not called, so the database stays closed. The report comes back empty, whereas
// the boot check still logs one entry, marked as unavailable.
TEST_F(StorageHealthTest, a_closed_database_reports_nothing_and_checks_as_unavailable)
{
    AppState& s = state();
    EXPECT_TRUE(test::await(s.prefs().storageHealth()).empty());
    test::await(s.prefs()._walHealthAtBoot());
    const auto health = logged(u"db"_s, u"health");
    ASSERT_EQ(health.size(), 1u);
    EXPECT_EQ(Json::parse(health[0])["check"], "unavailable");
}

} // namespace
} // namespace velkani
