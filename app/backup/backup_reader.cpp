/*
 * Works out how long an archive's sealed document is and copies the media ranges behind it into
 * folders chosen by the caller. documentLength needs only the head and the file size, so a bad
 * length can be refused before the document is read. placeMedia walks the media list with a
 * running offset; no position is read from an entry, so the list must be in the same order as the
 * bytes. The small helpers turn loosely typed JSON fields into a category, a text or a length.
 */
#include "app/backup/backup_reader.h"

#include "app/backup/backup_archive.h"
#include "app/backup/lenient_json.h"
#include "app/data/velkani_storage.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <array>

namespace velkani {

namespace {

const std::array<QString, 4> kNamedCategories { QStringLiteral("files"), QStringLiteral("profile"),
    QStringLiteral("recordings"), QStringLiteral("transcripts") };

// A missing, non-text or unknown "cat" falls back to "media", which is why the list above does not
// hold that name.
QString categoryOf(const Json& entry)
{
    const auto it = entry.find("cat");
    if (it != entry.end() && it->is_string()) {
        const QString cat = QString::fromStdString(it->get<std::string>());
        for (const QString& named : kNamedCategories) {
            if (cat == named)
                return cat;
        }
    }
    return QStringLiteral("media");
}

std::optional<QString> textAt(const Json& entry, const char* key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null())
        return std::nullopt;
    return LenientJson::textOf(*it);
}

// A missing or non-numeric "len" gives 0, which placeMedia takes as an entry without bytes. A
// fraction is cut off: 1024.0 gives 1024 and 0.5 gives 0.
qint64 lengthOf(const Json& entry)
{
    const auto it = entry.find("len");
    if (it == entry.end() || !it->is_number())
        return 0;
    return it->is_number_float() ? qint64(it->get<double>()) : it->get<qint64>();
}

// Copies [from, from + length) of `archive` into a new file at `target`.
void copyRange(QFile& archive, qint64 from, qint64 length, const QString& target)
{
    if (!archive.seek(from))
        throw BackupReadError("archive seek");
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw BackupReadError("media target open");
    QByteArray chunk;
    // A read may return less than asked for, so the rest shrinks by what really came. With full
    // reads, 2.5 MiB goes over as 1, 1 and 0.5 MiB.
    for (qint64 left = length; left > 0;) {
        chunk = archive.read(std::min(left, BackupReader::kCopyChunk));
        if (chunk.isEmpty())
            throw BackupReadError("archive ends inside a media file");
        if (out.write(chunk) != chunk.size())
            throw BackupReadError("media target write");
        left -= chunk.size();
    }
    // QFile buffers writes, so a full disk may show only here and not at write().
    if (!out.flush())
        throw BackupReadError("media target flush");
    out.close();
}

QByteArray digestOf(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result();
}

} // namespace

bool BackupReader::_startsWith(QByteArrayView bytes, QByteArrayView prefix)
{
    // The size test must come first, because first() requires that many bytes to be present.
    return bytes.size() >= prefix.size() && bytes.first(prefix.size()) == prefix;
}

std::optional<quint32> BackupReader::_u32beAt(QByteArrayView bytes)
{
    if (bytes.size() < BackupArchive::kHeaderBytes)
        return std::nullopt;
    quint32 n = 0;
    // Bytes 00 00 01 00 give 256. The quint8 cast keeps a byte above 0x7F from being sign-extended
    // into the higher bits.
    for (qsizetype i = 6; i < 10; ++i)
        n = (n << 8) | quint8(bytes[i]);
    return n;
}

std::optional<qint64> BackupReader::documentLength(QByteArrayView head, qint64 fileBytes)
{
    const std::optional<quint32> length = _u32beAt(head);
    // The length is widened to 64 bits before the header size is added, so the sum cannot wrap
    // around.
    if (!length || *length < 1 || qint64(*length) > kMaxDocumentBytes
        || BackupArchive::kHeaderBytes + qint64(*length) > fileBytes)
        return std::nullopt;
    return qint64(*length);
}

QByteArray BackupReader::olderSealed(const QByteArray& bytes)
{
    for (const QByteArrayView magic : kOlderMagics) {
        if (_startsWith(bytes, magic))
            return bytes.sliced(magic.size());
    }
    return bytes;
}

QString BackupReader::safeName(const QString& name)
{
    const QString safe = VelkaniStorage::_safeName(name);
    // "." and ".." would name a folder instead of a file, so one character other than a dot is
    // required.
    for (const QChar c : safe) {
        if (c != u'.')
            return safe;
    }
    return QString();
}

BackupReader::Placed BackupReader::placeMedia(
    QFile& archive, qint64 offset, const Json& media, const Placement& placement)
{
    Placed placed;
    if (!media.is_array())
        return placed;
    // The running count keeps names apart within one call: time 1700, two files written so far and
    // "a.jpg" give "y1700-2-a.jpg".
    const auto freshName = [&](const QString& safe) {
        return QStringLiteral("y%1-%2-%3").arg(placement.nowUs).arg(placed.written).arg(safe);
    };
    for (const Json& entry : media) {
        if (!entry.is_object())
            continue;
        const qint64 length = lengthOf(entry);
        if (length < 1)
            continue;
        const qint64 end = offset + length;
        const QString category = categoryOf(entry);
        const std::optional<QString> folder = placement.folderOf(category);
        const QString safe = safeName(textAt(entry, "n").value_or(QString()));
        if (safe.isEmpty() || !folder) {
            // The bytes of a skipped entry are still in the archive, so the offset must move past
            // them or each later file would start at the wrong place.
            offset = end;
            continue;
        }
        const bool freshKind = category == u"media" || category == u"files";
        QString target = *folder + u'/' + (placement.sync && freshKind ? freshName(safe) : safe);
        if (QFileInfo::exists(target)) {
            if (placement.sync) {
                // In sync mode the device's own file of that name stays.
                offset = end;
                continue;
            }
            // Written aside first: the install's file is kept whatever the archive holds.
            const QString aside = *folder + u'/' + freshName(safe);
            copyRange(archive, offset, length, aside);
            if (digestOf(aside) == digestOf(target))
                QFile::remove(aside);
            else
                target = aside;
        } else {
            copyRange(archive, offset, length, target);
        }
        const std::optional<QString> chat = textAt(entry, "c");
        const std::optional<QString> message = textAt(entry, "id");
        if (chat && message)
            placed.mediaPaths[*chat][*message] = target;
        if (category == u"profile") {
            // A missing key becomes null, so each face record has the same four members.
            const auto valueAt = [&entry](const char* key) {
                const auto it = entry.find(key);
                return it == entry.end() ? Json(nullptr) : *it;
            };
            placed.faces.push_back(Json { { "role", valueAt("role") }, { "who", valueAt("who") },
                { "path", target.toStdString() }, { "k", valueAt("k") } });
        }
        ++placed.written;
        offset = end;
    }
    return placed;
}

} // namespace velkani
