// Freed heap memory goes back to the system once a trim was asked for:
// glibc keeps blocks freed in the middle of its heap resident for reuse.
#include "app/util/heap_trim.h"
#include "tests/support/resident_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace velkani;

namespace {

constexpr size_t kBlock = 2048;
constexpr size_t kBlocks = 32768; // 64 MiB
constexpr qint64 kMiB = 1024 * 1024;

TEST(HeapTrim, blocks_freed_in_the_middle_of_the_heap_leave_the_resident_set_after_the_trim)
{
    std::vector<std::unique_ptr<char[]>> blocks(kBlocks);
    for (auto& block : blocks) {
        block.reset(new char[kBlock]);
        std::memset(block.get(), 1, kBlock);
    }
    const qint64 full = test::residentBytes();
    // Every 64th block stays, the last one too, so what is freed lies in
    // runs between kept blocks and never at the heap's top.
    for (size_t i = 0; i < kBlocks; ++i) {
        if (i % 64 != 63)
            blocks[i].reset();
    }
    const qint64 freed = test::residentBytes();
    EXPECT_GT(freed, full - 8 * kMiB) << "the allocator let go of the blocks by itself";

    trimHeapSoon();
    trimHeapSoon();
    QElapsedTimer waiting;
    waiting.start();
    while (test::residentBytes() > full - 40 * kMiB && waiting.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_LE(test::residentBytes(), full - 40 * kMiB);
}

} // namespace
