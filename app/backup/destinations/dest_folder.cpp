/*
 * Stores backups as plain files in a folder the user chose, which may be one that a sync service
 * watches. Uploads go to a hidden work file that is renamed at the end, so a half-written backup
 * does not appear under its final name. Names are turned into paths by one checking method, and
 * failures become either a lack of space or a request to choose the folder again. It also finds
 * synced folders in the home directory to offer as places.
 */
#include "app/backup/destinations/dest_folder.h"

#include "app/backup/backup_names.h"
#include "app/backup/backup_texts.h"
#include "app/backup/file_copy.h"
#include "app/l10n/lang.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Translates the sentence itself, so callers pass the untranslated text.
[[noreturn]] void folderConfig(const QString& sentence)
{
    throw BackupDestError(BackupDestCode::config, tx(sentence));
}

// A write that fell short: a full drive is "space", anything else the folder.
[[noreturn]] void folderWriteFailed(QFileDevice::FileError error, const QString& why)
{
    // Qt reports a full drive as ResourceError on a failed write; the text is searched as well,
    // for messages such as "No space left on device".
    if (error == QFileDevice::ResourceError || why.contains(u"space"_s, Qt::CaseInsensitive))
        throw BackupDestError(BackupDestCode::space, tx(u"There is not enough space in that folder\u2019s drive."_s));
    folderConfig(u"Velkani could not write to that folder. Choose it again."_s);
}

} // namespace

// Creates the folder and its missing parents; an existing one is fine. A blank path is refused
// first, as it would otherwise be taken relative to the working directory.
QString FolderDestination::_ensure() const
{
    if (m_path.trimmed().isEmpty() || !QDir().mkpath(m_path))
        folderConfig(u"That folder is not there any more, or Velkani may not write to it. Choose it again."_s);
    return QDir(m_path).absolutePath();
}

// Only checks and joins; it neither creates the folder nor looks for the file. "../x" fails on its
// leading dot and "a/b" on its slash.
QString FolderDestination::_p(const QString& name) const
{
    // A plain visible file name: nothing that climbs out of the folder or
    // lands on a work file.
    if (name.isEmpty() || name.startsWith(u'.') || name.contains(u'/') || name.contains(QChar(0)))
        throw BackupDestError(BackupDestCode::config, tx(u"That is not the name of a backup file."_s));
    return QDir(m_path).absolutePath() + u'/' + name;
}

QCoro::Task<> FolderDestination::check()
{
    const QString probe = _ensure() + u"/.velkani-write-test"_s;
    QFile file(probe);
    // Each step runs only if the one before it succeeded. The fsync forces the bytes to the drive,
    // so a failure that buffering would hide shows up now.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write("ok", 2) == 2
        && file.flush() && file.handle() >= 0 && ::fsync(file.handle()) == 0;
    file.close();
    // The removal comes first so that it runs even when writing failed. With the operands swapped,
    // a failed write would leave the probe file behind.
    if (!QFile::remove(probe) || !written)
        folderConfig(u"Velkani may not write to that folder. Choose another."_s);
    co_return;
}

QCoro::Task<std::vector<RemoteBackup>> FolderDestination::list()
{
    std::vector<RemoteBackup> items;
    const QDir folder(m_path);
    // A missing folder is an empty listing, not an error, and is not created here. A folder that
    // exists but cannot be read is reported, so that it does not look empty.
    if (m_path.trimmed().isEmpty() || !folder.exists())
        co_return items;
    if (!QFileInfo(folder.absolutePath()).isReadable())
        folderConfig(u"Velkani could not read that folder. Choose it again."_s);
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (BackupNames::isOurs(entry.fileName()))
            items.push_back(
                RemoteBackup { entry.fileName(), entry.size(), entry.lastModified().toUTC(), std::nullopt });
    }
    co_return BackupNames::newestFirst(std::move(items));
}

// For the name "a" the data goes to ".a.part" in the same folder and is then renamed to "a".
// Staying in one folder keeps the rename on one file system, where it needs no second copy.
QCoro::Task<> FolderDestination::upload(QString file, QString name, BackupProgress progress)
{
    const QString folder = _ensure();
    const QString target = _p(name);
    const QString part = folder + u"/."_s + name + u".part"_s;
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        throw BackupDestError(BackupDestCode::build, tx(u"The backup file could not be read."_s));
    QFile out(part);
    // The flush belongs to the test: buffered bytes may fail to reach the file only at that point,
    // after the copy itself seemed complete.
    const bool copied = out.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && streamCopy(source, out, source.size(), progress) && out.flush();
    // Closing clears the file's error: read it first.
    const QFileDevice::FileError writeError = out.error();
    const QString why = out.errorString();
    out.close();
    if (!copied) {
        QFile::remove(part);
        folderWriteFailed(writeError, why);
    }
    std::error_code error;
    // This rename replaces an existing file of the same name, which QFile::rename refuses to do.
    // The error_code form reports failure without throwing, so the work file can be removed first.
    std::filesystem::rename(part.toStdString(), target.toStdString(), error);
    if (error) {
        QFile::remove(part);
        if (error == std::errc::no_space_on_device)
            throw BackupDestError(
                BackupDestCode::space, tx(u"There is not enough space in that folder\u2019s drive."_s));
        folderConfig(u"Velkani could not write to that folder. Choose it again."_s);
    }
    co_return;
}

// Separates the two sides of the copy: a source that cannot be opened is a missing backup, while a
// failed write is a problem on this device. Progress is reported once, at the end.
QCoro::Task<> FolderDestination::download(RemoteBackup item, QString file, BackupProgress progress)
{
    QFile source(_p(item.name));
    if (!source.exists() || !source.open(QIODevice::ReadOnly))
        throw BackupDestError(BackupDestCode::notFound, tx(u"That backup is not in the folder any more."_s));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || !streamCopy(source, out, source.size(), {})
        || !out.flush())
        throw BackupDestError(BackupDestCode::build, tx(u"The backup could not be saved on this device."_s));
    if (progress)
        progress(item.size, item.size);
    co_return;
}

QCoro::Task<> FolderDestination::remove(RemoteBackup item)
{
    if (!BackupNames::isOurs(item.name))
        co_return;
    const QString path = _p(item.name);
    // A file that is already gone counts as removed; only one that exists and resists deletion is
    // an error.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        folderConfig(u"Velkani could not write to that folder. Choose it again."_s);
    co_return;
}

std::vector<SyncedFolder> FolderDestination::syncedFolders()
{
    const QString home = qEnvironmentVariable("HOME");
    const SyncedFolder candidates[] = {
        { u"onedrive_folder"_s, u"OneDrive"_s, home + u"/OneDrive"_s },
        { u"dropbox_folder"_s, u"Dropbox"_s, home + u"/Dropbox"_s },
    };
    std::vector<SyncedFolder> found;
    // Two names for one folder (a link) are one place, under the first name.
    QStringList seen;
    for (const SyncedFolder& candidate : candidates) {
        const QFileInfo base(candidate.path);
        // Without a home directory the candidates would point at the root, such as "/OneDrive".
        // Links are compared by their resolved target: if Dropbox links to the OneDrive folder,
        // only the OneDrive entry is offered.
        if (home.isEmpty() || !base.isDir() || seen.contains(base.canonicalFilePath()))
            continue;
        seen << base.canonicalFilePath();
        // Offers a backup folder inside the synced one without creating it; _ensure does that on
        // the first check or upload.
        found.push_back(
            { candidate.kind, candidate.label, candidate.path + u'/' + BackupTexts::kBackupsFolder.toString() });
    }
    return found;
}

} // namespace velkani
