#include "app/data/db/idle_page_cache.h"

#include "app/data/db/db_thread.h"
#include "app/data/db/encrypted_db.h"
#include "app/util/heap_trim.h"
#include "app/util/main_thread.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <vector>

namespace velkani {

namespace {

using IdleClock = std::chrono::steady_clock;

// The connections used since the last release; the database thread's only.
std::vector<std::weak_ptr<DbConnection>>& usedConnections()
{
    static std::vector<std::weak_ptr<DbConnection>> used;
    return used;
}

std::atomic<IdleClock::rep> g_lastJobEnd = 0;
// Jobs queued or running.
std::atomic_int g_running = 0;
// Whether a check is on its way; one at a time.
std::atomic_bool g_checking = false;

// On the database thread: frees the caches of the connections used and
// hands what they held back to the system at once, the thread being idle.
void releaseUsed()
{
    std::vector<std::weak_ptr<DbConnection>> used;
    used.swap(usedConnections());
    for (const std::weak_ptr<DbConnection>& weak : used) {
        if (const std::shared_ptr<DbConnection> db = weak.lock()) {
            try {
                releasePageCache(*db);
            } catch (const std::exception&) {
                // A connection failing this fails its next statement too.
            }
        }
    }
    trimHeap();
}

// On the main thread: releases once no job has run for long enough, else
// looks again when none will have.
void checkIdle()
{
    const IdleClock::duration since = IdleClock::now().time_since_epoch() - IdleClock::duration(g_lastJobEnd.load());
    if (g_running > 0 || since < kDbIdleRelease) {
        const auto left = g_running > 0 ? kDbIdleRelease : kDbIdleRelease - since;
        QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(left), QCoreApplication::instance(), checkIdle);
        return;
    }
    g_checking = false;
    databaseThread().post(releaseUsed);
}

} // namespace

void PageCacheUse::queued()
{
    ++g_running;
}

PageCacheUse::PageCacheUse(const std::shared_ptr<DbConnection>& db)
{
    std::vector<std::weak_ptr<DbConnection>>& used = usedConnections();
    const bool known = std::any_of(used.begin(), used.end(),
        [&](const std::weak_ptr<DbConnection>& weak) { return !weak.owner_before(db) && !db.owner_before(weak); });
    if (!known)
        used.push_back(db);
}

PageCacheUse::~PageCacheUse()
{
    g_lastJobEnd = IdleClock::now().time_since_epoch().count();
    --g_running;
    if (!g_checking.exchange(true))
        onMainThread([] { QTimer::singleShot(kDbIdleRelease, QCoreApplication::instance(), checkIdle); });
}

} // namespace velkani
