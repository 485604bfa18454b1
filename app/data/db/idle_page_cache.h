#pragma once

// Lets the message databases' page caches go once the database thread has
// had nothing to do for a moment. The cache serves the statements of one
// burst of work (a sync, a search, a page of a chat); between bursts its
// pages would stay resident while the app sits idle.

#include "app/data/db/db_connection.h"

#include <chrono>
#include <memory>

namespace velkani {

// A pause this long with no job running ends the burst.
inline constexpr std::chrono::milliseconds kDbIdleRelease(100);

// One job's use of a connection, made on the database thread for as long as
// the job runs; `queued` counts the job from when it is posted. Once no job
// has been queued or run for kDbIdleRelease, the caches of the connections
// used are freed on the database thread and the heap trimmed.
class PageCacheUse {
public:
    static void queued();
    explicit PageCacheUse(const std::shared_ptr<DbConnection>& db);
    ~PageCacheUse();
    PageCacheUse(const PageCacheUse&) = delete;
    PageCacheUse& operator=(const PageCacheUse&) = delete;
};

} // namespace velkani
