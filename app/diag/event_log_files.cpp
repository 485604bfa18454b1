/*
 * Does the blocking disk work for the log's session files: opening a session, appending to it,
 * starting it over and writing an export. Opening runs in a fixed order. The folder is made and
 * old files are moved in, then the previous tail is read while the newest file is still the last
 * session's, and the new header is written before old files are pruned. Failures come back as
 * false or an empty field, or are dropped by the append.
 */
#include "app/diag/event_log_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velkani::event_log_files {
namespace {

// Session lines survive a crash of the process or the machine only once
// they reach the disk, which is what the log is for.
bool writeSynced(QFile& file, const QByteArray& text)
{
    // The order matters: flush hands Qt's buffer to the system, and fsync then forces the system's
    // copy to disk. A short write fails before either runs.
    return file.write(text) == text.size() && file.flush() && ::fsync(file.handle()) == 0;
}

QStringList sessionFiles(const QString& dir)
{
    QStringList paths;
    const auto entries
        = QDir(dir).entryInfoList({ QStringLiteral("session_*") }, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries)
        paths.append(entry.filePath());
    // Plain text order: the session ids in the names sort by start time.
    std::sort(paths.begin(), paths.end());
    return paths;
}

void moveLegacyFolder(const QString& appSupportDir, const QString& dir)
{
    QDir legacy(appSupportDir + u"/velkani_diag"_s);
    if (!legacy.exists())
        return;
    const auto entries = legacy.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        const QString target = dir + u'/' + entry.fileName();
        // QFile::copy refuses to overwrite, so a file of the same name has to go first.
        QFile::remove(target);
        QFile::copy(entry.filePath(), target);
    }
    legacy.removeRecursively();
}

bool isHeaderLine(QStringView line)
{
    return line.startsWith(u"Velkani ") || line.startsWith(u"note:") || line.startsWith(u"----");
}

// Newest line first: with 300 kept lines the loop runs from index 299 down to 50, giving 250. The
// count in the title leaves out blank and header lines.
std::optional<QString> previousTail(const QString& dir)
{
    const QStringList files = sessionFiles(dir);
    if (files.isEmpty())
        return std::nullopt;
    QFile file(files.last());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString content = QString::fromUtf8(file.readAll());
    QStringList kept;
    for (QStringView line : QStringView(content).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || isHeaderLine(line))
            continue;
        kept.append(line.toString());
    }
    const qsizetype shown = std::min<qsizetype>(kTailLines, kept.size());
    QString tail = QStringLiteral("session file: %1 · %2 lines, showing %3\n")
                       .arg(QFileInfo(file).fileName())
                       .arg(kept.size())
                       .arg(shown);
    for (qsizetype i = kept.size() - 1; i >= kept.size() - shown; --i)
        tail += kept[i] + u'\n';
    return tail;
}

void prune(const QString& dir)
{
    const QStringList files = sessionFiles(dir);
    // The list is oldest first, so 23 files lose indexes 0 to 2. With fewer than 20 the signed
    // bound is negative and nothing is removed.
    for (qsizetype i = 0; i < files.size() - kKeptSessionFiles; ++i)
        QFile::remove(files[i]);
}

} // namespace

OpenedSession openSession(
    const QString& appSupportDir, const QString& dir, const QString& sessionId, const QByteArray& header)
{
    OpenedSession opened;
    if (!QDir().mkpath(dir))
        return opened;
    moveLegacyFolder(appSupportDir, dir);
    opened.tail = previousTail(dir);
    const QString file = dir + u"/session_"_s + sessionId + u".log"_s;
    // On failure the tail already read is still returned, and nothing is pruned.
    if (!replace(file, header))
        return opened;
    opened.file = file;
    prune(dir);
    return opened;
}

void append(const QString& file, const QByteArray& text)
{
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Append))
        writeSynced(out, text);
}

// Truncates in place, so a failure midway leaves the old content gone.
bool replace(const QString& file, const QByteArray& text)
{
    QFile out(file);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && writeSynced(out, text);
}

// QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves an
// existing file untouched.
bool writeAtomically(const QString& file, const QByteArray& text)
{
    QSaveFile out(file);
    return out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit();
}

} // namespace velkani::event_log_files
