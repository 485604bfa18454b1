/*
 * Reads chunks with QFile's seek and read, which move the handle's position, and so gives each
 * slot a handle of its own.
 */
#include "app/crypto/media/chunk_readers.h"

#include "app/crypto/media/media_seal.h"

namespace velkani {

bool readExactly(QFile& file, QByteArray& buffer, qint64 length)
{
    buffer.resize(length);
    qint64 got = 0;
    while (got < length) {
        const qint64 r = file.read(buffer.data() + got, length - got);
        if (r <= 0)
            break;
        got += r;
    }
    // Cuts off the part that was not filled, so the buffer holds only bytes from the file.
    buffer.resize(got);
    return got == length;
}

ChunkReaders::ChunkReaders(const QString& path, int slots, const char* failure)
{
    for (int s = 0; s < slots; ++s) {
        auto file = std::make_unique<QFile>(path);
        // When a later open fails, the handles already in m_files are closed as the vector is
        // destroyed.
        if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw MediaFileError(failure);
        m_files.push_back(std::move(file));
    }
}

qint64 ChunkReaders::size() const
{
    return m_files.front()->size();
}

bool ChunkReaders::readAt(int slot, qint64 offset, qint64 length, QByteArray& buffer)
{
    QFile& file = *m_files.at(static_cast<std::size_t>(slot));
    if (!file.seek(offset)) {
        // Bytes of an earlier chunk must not remain in a reused buffer after a failed seek.
        buffer.clear();
        return false;
    }
    return readExactly(file, buffer, length);
}

} // namespace velkani
