/*
 * Keeps backups as plain files in one local folder and reports failures as BackupDestError with a
 * code for the caller. Each operation resolves the folder through _folder, and those that take an
 * item name also pass it through _itemPath. An upload goes to a hidden work file that is then
 * renamed, so a backup gets its final name only after its bytes are flushed. The coroutines never
 * await, so their file work runs without suspending.
 */
#include "app/backup/folder_destination.h"

#include "app/backup/backup_names.h"
#include "app/backup/file_copy.h"
#include "app/l10n/lang.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

[[noreturn]] void unusable()
{
    throw BackupDestError(BackupDestCode::config, tx(u"This folder cannot be used for backups."_s));
}

// A write that fell short: a full disk is "space", anything else the folder.
[[noreturn]] void writeFailed(const QFileDevice& file)
{
    if (file.error() == QFileDevice::ResourceError)
        throw BackupDestError(BackupDestCode::space, tx(u"There is no room left in the backup folder."_s));
    unusable();
}

void openOrFail(QFile& file, QIODevice::OpenMode mode)
{
    if (!file.open(mode))
        unusable();
}

} // namespace

// A blank path is refused. mkpath creates missing parents and also succeeds when the folder
// exists, so first use and later use take the same way.
QString FolderDestination::_folder() const
{
    if (m_path.trimmed().isEmpty() || !QDir().mkpath(m_path))
        unusable();
    return QDir(m_path).absolutePath();
}

// The name is checked before _folder runs, so a bad name does not create the folder.
QString FolderDestination::_itemPath(const QString& name) const
{
    // A plain visible file name: nothing that climbs out of the folder or
    // lands on a work file.
    if (name.isEmpty() || name.startsWith(u'.') || name.contains(u'/') || name.contains(QChar(0)))
        throw BackupDestError(BackupDestCode::config, tx(u"That is not the name of a backup file."_s));
    return _folder() + u'/' + name;
}

QCoro::Task<> FolderDestination::check()
{
    const QString probe = _folder() + u"/.velkani-check"_s;
    QFile file(probe);
    openOrFail(file, QIODevice::WriteOnly | QIODevice::Truncate);
    // Opening a file does not prove that bytes can be stored, so two are written and flushed. The
    // probe is removed before the result is judged, on success and on failure alike.
    const bool written = file.write("ok", 2) == 2 && file.flush();
    file.close();
    QFile::remove(probe);
    if (!written)
        writeFailed(file);
    co_return;
}

QCoro::Task<std::vector<RemoteBackup>> FolderDestination::list()
{
    std::vector<RemoteBackup> items;
    const QFileInfoList entries = QDir(_folder()).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (BackupNames::isOurs(entry.fileName()))
            items.push_back(RemoteBackup { entry.fileName(), entry.size(), entry.lastModified(), std::nullopt });
    }
    co_return BackupNames::newestFirst(std::move(items));
}

QCoro::Task<> FolderDestination::upload(QString file, QString name, BackupProgress progress)
{
    const QString target = _itemPath(name);
    // The work file sits beside its target, so the rename does not cross file systems. For the
    // name a.vlkb it is .a.vlkb.part, whose leading dot _itemPath refuses.
    const QString part = _folder() + u"/."_s + name + u".part"_s;
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        throw BackupDestError(BackupDestCode::build, tx(u"The backup file could not be read."_s));
    QFile out(part);
    // Truncating discards what an interrupted upload of the same name may have left.
    openOrFail(out, QIODevice::WriteOnly | QIODevice::Truncate);
    if (!streamCopy(source, out, source.size(), progress) || !out.flush()) {
        out.close();
        QFile::remove(part);
        writeFailed(out);
    }
    out.close();
    std::error_code error;
    // An existing file with the target name is replaced by the rename.
    std::filesystem::rename(part.toStdString(), target.toStdString(), error);
    if (error) {
        QFile::remove(part);
        unusable();
    }
    co_return;
}

QCoro::Task<> FolderDestination::download(RemoteBackup item, QString file, BackupProgress progress)
{
    QFile source(_itemPath(item.name));
    if (!source.open(QIODevice::ReadOnly))
        throw BackupDestError(BackupDestCode::notFound, tx(u"That backup is no longer in the folder."_s));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw BackupDestError(BackupDestCode::build, tx(u"The backup could not be saved on this device."_s));
    if (!streamCopy(source, out, source.size(), progress) || !out.flush())
        throw BackupDestError(BackupDestCode::build, tx(u"The backup could not be saved on this device."_s));
    co_return;
}

QCoro::Task<> FolderDestination::remove(RemoteBackup item)
{
    // Checked before any path is built, so files the user keeps in the same folder are refused.
    if (!BackupNames::isOurs(item.name))
        throw BackupDestError(BackupDestCode::refused, tx(u"Only Velkani backups are deleted from this folder."_s));
    const QString path = _itemPath(item.name);
    // A file that is already gone counts as removed.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        unusable();
    co_return;
}

} // namespace velkani
