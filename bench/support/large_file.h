#pragma once

// A large input file for the benchmarks that move files: `size` bytes of a
// repeating pattern, written 1 MiB at a time.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <stdexcept>

namespace velkani::bench {

inline void writeLargeFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the benchmark's input");
    QByteArray block(1 << 20, '\0');
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char((i * 131) & 0xff);
    for (qint64 written = 0; written < size; written += block.size())
        file.write(block.left(qsizetype(std::min<qint64>(block.size(), size - written))));
}

} // namespace velkani::bench
