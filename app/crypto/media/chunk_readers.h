#pragma once

// Reading the chunks of a media file, alone or several side by side.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <vector>

namespace velkani {

// Reads exactly `length` bytes from the file's position into `buffer`; fewer
// (the file ended or changed) gives false and the bytes that were read.
bool readExactly(QFile& file, QByteArray& buffer, qint64 length);

// One file opened once per chunk in flight, all at the start, so that chunks
// are read side by side, each through its own handle.
class ChunkReaders {
public:
    // Opens `slots` (at least 1) handles; fails with MediaFileError(failure),
    // a string literal, when the file cannot be opened.
    ChunkReaders(const QString& path, int slots, const char* failure);

    qint64 size() const;
    // Reads exactly `length` bytes at `offset` through the handle of `slot`;
    // a slot is used by one thread at a time.
    bool readAt(int slot, qint64 offset, qint64 length, QByteArray& buffer);

private:
    std::vector<std::unique_ptr<QFile>> m_files;
};

} // namespace velkani
