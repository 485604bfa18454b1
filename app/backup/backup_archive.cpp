/*
 * Seals a document, pads it toward a size step and lays it out with its media in one file. write()
 * checks the files and seals, then hands over to writeSealed(), which also takes a document sealed
 * earlier. There the media sizes are added up first, the parts go out in their fixed order, and
 * filler brings the file to its own step.
 */
#include "app/backup/backup_archive.h"

#include "app/backup/file_copy.h"
#include "app/crypto/media/media_seal.h"
#include "app/crypto/primitives/random.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <array>
#include <cstring>

namespace velkani {

namespace {

constexpr qint64 kFillerChunk = 1048576;

// Filler needs no secrecy, only no pattern: a splitmix64 stream seeded from
// the secure source.
class FillerStream {
public:
    FillerStream()
    {
        quint32 seed = 0;
        const QByteArray drawn = randomBytes(sizeof seed);
        std::memcpy(&seed, drawn.constData(), sizeof seed);
        m_state = seed;
    }
    void fill(char* out, qint64 count)
    {
        for (qint64 i = 0; i < count; i += 8) {
            const quint64 value = next();
            // The last turn copies only what remains: a count of 10 takes 8 bytes, then 2.
            std::memcpy(out + i, &value, static_cast<size_t>(std::min<qint64>(8, count - i)));
        }
    }

private:
    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    quint64 m_state = 0;
};

void writeOrFail(QSaveFile& out, const char* data, qint64 count)
{
    if (out.write(data, count) != count)
        throw BackupArchiveError("archive write failed");
}

void writeFiller(QSaveFile& out, qint64 count)
{
    FillerStream stream;
    QByteArray chunk(std::min(count, kFillerChunk), Qt::Uninitialized);
    while (count > 0) {
        const qint64 n = std::min<qint64>(count, chunk.size());
        stream.fill(chunk.data(), n);
        writeOrFail(out, chunk.constData(), n);
        count -= n;
    }
}

QByteArray compact(const Json& document)
{
    return QByteArray::fromStdString(document.dump());
}

} // namespace

qint64 BackupArchive::sizeStep(qint64 x)
{
    // 70000 doubles up to 131072, and 16777217 goes to 33554432. Doubling from kMinStep lands
    // exactly on kLargeStep, so the two rules meet without a gap.
    if (x >= kLargeStep)
        return (x + kLargeStep - 1) / kLargeStep * kLargeStep;
    qint64 step = kMinStep;
    while (step < x)
        step *= 2;
    return step;
}

QCoro::Task<QByteArray> BackupArchive::sealPadded(Json document, QString key)
{
    // An old pad would count as content and raise the size measured below.
    document.erase("pad");
    auto first = MediaCrypto::sealWithKey(compact(document), key);
    QByteArray sealed = co_await std::move(first);
    const qint64 target = sizeStep(sealed.size());
    qint64 count = target - sealed.size();
    // The member itself adds its 9 characters (,"pad":"") to the first
    // re-sealing; the second one meets the step.
    for (int tries = 0; tries < kPadTries && count > 0;) {
        // Each "x" adds one byte to the sealed size. From 70000 bytes the step is 131072 and the
        // count 61072; the first re-sealing gives 131081, the count drops by 9 to 61063, and the
        // second gives 131072.
        document["pad"] = std::string(static_cast<size_t>(count), 'x');
        auto again = MediaCrypto::sealWithKey(compact(document), key);
        sealed = co_await std::move(again);
        if (sealed.size() == target)
            break;
        ++tries;
        count += target - sealed.size();
        if (count < 0)
            break;
    }
    co_return sealed;
}

QCoro::Task<BackupArchive::Written> BackupArchive::write(Json document, QStringList files, QString path, QString key)
{
    // Checked before the sealing, so a missing file fails early; writeSealed() checks again
    // because it can be called on its own.
    for (const QString& file : files) {
        if (!QFileInfo(file).isFile())
            throw BackupArchiveError("archive media unreadable");
    }
    auto sealing = sealPadded(std::move(document), key);
    const QByteArray sealed = co_await std::move(sealing);
    co_return writeSealed(sealed, files, path);
}

BackupArchive::Written BackupArchive::writeSealed(
    const QByteArray& sealed, const QStringList& files, const QString& path)
{
    Written written;
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (!info.isFile())
            throw BackupArchiveError("archive media unreadable");
        written.mediaBytes += info.size();
    }
    written.sealedBytes = sealed.size();

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw BackupArchiveError("archive write failed");
    std::array<uchar, 4> length {};
    // A length of 65536 is stored as 00 01 00 00. These 4 bytes and the 6 of kMagic make up
    // kHeaderBytes, which has to follow a change to either.
    qToBigEndian(static_cast<quint32>(sealed.size()), length.data());
    writeOrFail(out, kMagic.data(), kMagic.size());
    writeOrFail(out, reinterpret_cast<const char*>(length.data()), length.size());
    writeOrFail(out, sealed.constData(), sealed.size());
    for (const QString& file : files) {
        QFile source(file);
        if (!source.open(QIODevice::ReadOnly) || !streamCopy(source, out, source.size()))
            throw BackupArchiveError("archive media unreadable");
    }
    const qint64 total = kHeaderBytes + written.sealedBytes + written.mediaBytes;
    // With 65536 sealed bytes and no media the total is 65546, so the file becomes 131072 bytes,
    // 65526 of them filler.
    written.fileBytes = sizeStep(total);
    writeFiller(out, written.fileBytes - total);
    // Only commit() puts the file at `path`; a throw before it discards the temporary file and
    // leaves an existing archive there untouched.
    if (!out.commit())
        throw BackupArchiveError("archive write failed");
    return written;
}

} // namespace velkani
