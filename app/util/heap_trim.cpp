#include "app/util/heap_trim.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velkani {

namespace {

// Long enough for the deferred deletes of the turn that freed to run.
constexpr std::chrono::milliseconds kSettle(50);

std::atomic_bool g_pending = false;

} // namespace

void trimHeap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void trimHeapSoon()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || g_pending.exchange(true))
        return;
    QTimer::singleShot(kSettle, app, [] {
        g_pending = false;
        trimHeap();
    });
}

} // namespace velkani
