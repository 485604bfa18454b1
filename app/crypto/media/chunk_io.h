#pragma once

// Reading and writing the chunks of a media file from several threads at
// once, each chunk at its own offset through one shared handle.

#include "app/crypto/primitives/secret.h"

#include <QByteArray>
#include <QFile>

#include <span>

namespace velkani {

// The bytes read into the start of `into` from `offset`: fewer than it holds
// only where the file ends or cannot be read.
ByteView readAt(QFile& file, qint64 offset, std::span<std::uint8_t> into);

// Writes all of `bytes` at `offset`; false when the file system refuses.
bool writeAt(QFile& file, qint64 offset, ByteView bytes);

// Two buffers for each chunk in flight, one for the chunk as it was read
// and one for it sealed or opened, made once for the whole file in one
// block: fresh memory for every chunk costs more in page faults than
// sealing the chunk. Wiped when dropped, as they hold plain bytes.
class ChunkBuffers {
public:
    // For `slots` chunks in flight of at most `chunkBytes` bytes each.
    ChunkBuffers(int slots, qint64 chunkBytes);
    ~ChunkBuffers();
    ChunkBuffers(const ChunkBuffers&) = delete;
    ChunkBuffers& operator=(const ChunkBuffers&) = delete;

    // The first `length` (at most chunkBytes) bytes of the buffers of
    // `slot`; a slot is used by one thread at a time.
    std::span<std::uint8_t> input(int slot, qint64 length);
    std::span<std::uint8_t> output(int slot, qint64 length);

private:
    std::span<std::uint8_t> at(qint64 buffer, qint64 length);

    QByteArray m_block;
    std::uint8_t* m_base;
    qint64 m_chunkBytes;
};

// Asks for the memory of a large buffer to come in huge pages where the
// system allows it: one page fault per 2 MiB instead of per 4 KiB.
void preferHugePages(QByteArray& bytes);

} // namespace velkani
