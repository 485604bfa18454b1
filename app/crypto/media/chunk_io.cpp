/*
 * Moves chunks between a file and memory with pread and pwrite, which take the offset as an
 * argument and leave the shared file position alone, so threads can use one handle. These calls go
 * past QFile's own buffer. ChunkBuffers divides a single allocation into an input and an output
 * area per slot.
 */
#include "app/crypto/media/chunk_io.h"

#include "app/crypto/primitives/bytes.h"

#include <cerrno>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace velkani {

ByteView readAt(QFile& file, qint64 offset, std::span<std::uint8_t> into)
{
    std::size_t got = 0;
    while (got < into.size()) {
        const ssize_t r = ::pread(
            file.handle(), into.data() + got, into.size() - got, static_cast<off_t>(offset + static_cast<qint64>(got)));
        // A signal interrupted the call before any byte was moved, so the same range is tried
        // again.
        if (r < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and a negative value an error; the caller sees both as a
        // short result.
        if (r <= 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return into.first(got);
}

bool writeAt(QFile& file, qint64 offset, ByteView bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t r = ::pwrite(file.handle(), bytes.data() + done, bytes.size() - done,
            static_cast<off_t>(offset + static_cast<qint64>(done)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

// Three slots of 4 MiB make one block of 24 MiB. It is left uninitialized so that the huge page
// hint comes before the first use of the memory. m_base stays valid because the block is never
// resized.
ChunkBuffers::ChunkBuffers(int slots, qint64 chunkBytes)
    : m_block(static_cast<qsizetype>(2 * slots * chunkBytes), Qt::Uninitialized),
      m_base(reinterpret_cast<std::uint8_t*>(m_block.data())), m_chunkBytes(chunkBytes)
{
    preferHugePages(m_block);
}

ChunkBuffers::~ChunkBuffers()
{
    wipe(m_block);
}

std::span<std::uint8_t> ChunkBuffers::input(int slot, qint64 length)
{
    // Inputs are the even buffers and outputs the odd ones: slot 1 has buffers 2 and 3.
    return at(2 * qint64(slot), length);
}

std::span<std::uint8_t> ChunkBuffers::output(int slot, qint64 length)
{
    return at(2 * qint64(slot) + 1, length);
}

std::span<std::uint8_t> ChunkBuffers::at(qint64 buffer, qint64 length)
{
    Q_ASSERT(length >= 0 && length <= m_chunkBytes);
    return { m_base + buffer * m_chunkBytes, static_cast<std::size_t>(length) };
}

void preferHugePages(QByteArray& bytes)
{
    constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
    // Rounds the start up and the end down, so the hint covers only whole huge pages inside the
    // buffer. A buffer from 3 MiB to 9 MiB gives 4 to 8 MiB; a small one may give nothing.
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + static_cast<std::uintptr_t>(bytes.size())) & ~(kHugePage - 1);
    // Only a hint: where huge pages are off the memory simply stays as it is.
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

} // namespace velkani
