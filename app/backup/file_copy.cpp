/*
 * Moves bytes between two open devices through one reused buffer until a read gives 0.
 */
#include "app/backup/file_copy.h"

#include <QByteArray>

namespace velkani {

namespace {
constexpr qint64 kChunk = 1048576;
}

bool streamCopy(QIODevice& from, QIODevice& to, qint64 total, const BackupProgress& progress)
{
    QByteArray chunk(kChunk, Qt::Uninitialized);
    qint64 done = 0;
    while (true) {
        const qint64 read = from.read(chunk.data(), kChunk);
        if (read < 0)
            return false;
        // An empty source succeeds here without a progress call; done is not compared with total.
        if (read == 0)
            return true;
        if (to.write(chunk.constData(), read) != read)
            return false;
        done += read;
        if (progress)
            progress(done, total);
    }
}

} // namespace velkani
