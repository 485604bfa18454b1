/*
 * Reads the store's size report, truncates a write-ahead log that has outgrown its limits, and
 * writes one health entry at boot. logAtBoot gets its numbers through report, so a checkpoint may
 * run before the integrity check and the sweep of temporary files.
 */
#include "app/state/prefs/storage_health.h"

#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/state/common/state_log.h"

namespace velkani {

namespace {

// A missing key or a value that is not an integer counts as 0, so a partial report still gives
// usable numbers.
qint64 bytesOf(const Json& report, const char* key)
{
    const auto it = report.find(key);
    return it != report.end() && it->is_number_integer() ? it->get<qint64>() : 0;
}

} // namespace

bool StorageHealth::needsCheckpoint(qint64 walBytes, qint64 dbBytes)
{
    // A 3 MiB log is under the fixed limit but is checkpointed beside a 4 MiB file, since 2 is
    // less than 3. With a file size of 0 only the fixed limit counts.
    return walBytes > kWalLimitBytes || (dbBytes > 0 && dbBytes / 2 < walBytes);
}

QCoro::Task<Json> StorageHealth::report(MessageStore& store)
{
    auto first = store.walHealth();
    Json health = co_await std::move(first);
    if (health.empty() || !needsCheckpoint(bytesOf(health, "wal"), bytesOf(health, "db")))
        co_return health;
    auto second = store.walHealth(true);
    Json checkpointed = co_await std::move(second);
    logState(u"db", u"wal_checkpoint",
        Json {
            { "wal", bytesOf(health, "wal") }, { "after", bytesOf(checkpointed, "walAfter") }, { "forced", false } });
    co_return checkpointed;
}

QCoro::Task<> StorageHealth::logAtBoot(MessageStore& store)
{
    try {
        auto reporting = report(store);
        const Json health = co_await std::move(reporting);
        auto checking = store.quickCheck();
        const QString check = co_await std::move(checking);
        const qint64 freed = VelkaniStorage::instance().sweepTmpOlderThan(kTmpMaxAge);
        // A checkpointed report has its log size taken from walAfter, any other from wal.
        const bool checkpointed = health.value("checkpointed", false);
        logState(u"db", u"health",
            Json { { "db", bytesOf(health, "db") },
                { "wal", checkpointed ? bytesOf(health, "walAfter") : bytesOf(health, "wal") },
                { "free", bytesOf(health, "freelist") }, { "journal", health.value("journal", std::string()) },
                { "check", check }, { "tmp_freed", freed } });
    } catch (const std::exception&) {
        // Health is only reported; a failure here must not touch the start.
    }
}

} // namespace velkani
