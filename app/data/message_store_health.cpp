// Watching and maintaining the database file: integrity, the write-ahead
// log, compaction and the size on disk. None of it throws.
#include "app/data/message_store.h"

#include "app/data/db/db_thread.h"
#include "app/data/message_store_internal.h"
#include "app/util/heap_trim.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Bytes of the file; 0 for a missing or unreadable one.
qint64 fileBytes(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

// The first value of the statement's first row; NULL when it has none.
DbValue firstValue(DbConnection& db, const char* sql)
{
    const DbRows rows = db.runOnce(sql);
    return rows.empty() || rows.front().size() == 0 ? DbValue {} : rows.front().at(0);
}

} // namespace

QCoro::Task<QString> MessageStore::quickCheck()
{
    if (!m_db)
        co_return u"unavailable"_s;
    auto job = [db = m_db] {
        try {
            const ScanPageCache scan(*db);
            const DbRows rows = db->runOnce("PRAGMA quick_check(1)");
            if (!rows.empty()) {
                if (auto text = rows.front().textAt(0))
                    return *text;
            }
        } catch (const std::exception&) {
        }
        return u"unavailable"_s;
    };
    auto task = databaseThread().run(std::move(job));
    const QString verdict = co_await std::move(task);
    trimHeapSoon();
    co_return verdict;
}

QCoro::Task<Json> MessageStore::walHealth(bool checkpoint)
{
    if (!m_db || !m_path)
        co_return Json::object();
    auto job = [db = m_db, path = *m_path, checkpoint] {
        QString journal = u"?"_s;
        qint64 freePages = 0;
        qint64 pageSize = 0;
        // Read in this order; a failing statement leaves it and the later
        // ones at their fallback.
        try {
            journal = dbText(firstValue(*db, "PRAGMA journal_mode")).value_or(u"?"_s);
            freePages = dbInteger(firstValue(*db, "PRAGMA freelist_count")).value_or(0);
            pageSize = dbInteger(firstValue(*db, "PRAGMA page_size")).value_or(0);
        } catch (const std::exception&) {
        }
        const QString walPath = path + u"-wal"_s;
        const qint64 wal = fileBytes(walPath);
        bool checkpointed = false;
        if (checkpoint && wal >= 1) {
            try {
                db->runOnce("PRAGMA wal_checkpoint(TRUNCATE)");
                checkpointed = true;
            } catch (const std::exception&) {
            }
        }
        Json health = Json::object();
        health["db"] = fileBytes(path);
        health["wal"] = wal;
        health["shm"] = fileBytes(path + u"-shm"_s);
        health["freelist"] = pageSize * freePages;
        health["pageSize"] = pageSize;
        health["journal"] = journal;
        health["checkpointed"] = checkpointed;
        health["walAfter"] = fileBytes(walPath);
        return health;
    };
    auto task = databaseThread().run(std::move(job));
    co_return co_await std::move(task);
}

QCoro::Task<bool> MessageStore::vacuum()
{
    if (!m_db)
        co_return false;
    auto job = [db = m_db] {
        try {
            db->runOnce("VACUUM");
        } catch (const std::exception&) {
            return false;
        }
        // In WAL mode the compacted pages sit in the log and the file keeps
        // its old length until a checkpoint: without one the store would not
        // shrink on disk at all. A failed checkpoint is retried by SQLite's
        // own later checkpoints.
        try {
            db->runOnce("PRAGMA wal_checkpoint(TRUNCATE)");
        } catch (const std::exception&) {
        }
        return true;
    };
    auto task = databaseThread().run(std::move(job));
    co_return co_await std::move(task);
}

QCoro::Task<qint64> MessageStore::databaseBytes()
{
    if (!m_path)
        co_return 0;
    // Measured on the database thread, after any close or write still queued.
    auto job = [path = *m_path] {
        qint64 total = 0;
        for (const QStringView suffix : kDbFileSuffixes)
            total += fileBytes(QString(path).append(suffix));
        return total;
    };
    auto task = databaseThread().run(std::move(job));
    co_return co_await std::move(task);
}

} // namespace velkani
