#pragma once

// A folder on this computer as a backup place (also a folder a sync client
// mirrors). Uploads go to a hidden ".<name>.part" beside the target and are
// renamed when whole, so a backup name never holds half a file; only names
// that pass BackupNames::isOurs are listed or deleted (chain members
// and other uploads may carry other names).

#include "app/backup/backup_destination.h"

namespace velkani {

// A sync client's folder found on this computer, and where backups would go
// in it.
struct SyncedFolder {
    QString kind;
    QString label;
    QString path;

    bool operator==(const SyncedFolder&) const = default;
};

class FolderDestination : public BackupDestination {
public:
    // `kind` is the place's kind ("folder" or a synced-folder kind).
    FolderDestination(QString path, QString kind) : m_path(std::move(path)), m_kind(std::move(kind)) { }

    QString kind() const override { return m_kind; }
    const QString& path() const { return m_path; }

    // Creates the folder when missing and proves it takes a file.
    QCoro::Task<> check() override;
    // A missing folder holds nothing.
    QCoro::Task<std::vector<RemoteBackup>> list() override;
    QCoro::Task<> upload(QString file, QString name, BackupProgress progress) override;
    QCoro::Task<> download(RemoteBackup item, QString file, BackupProgress progress) override;
    // Foreign names and files already gone are left as they are.
    QCoro::Task<> remove(RemoteBackup item) override;

    // The sync clients' folders under $HOME that exist, each path listed
    // once, in a fixed order.
    static std::vector<SyncedFolder> syncedFolders();

private:
    // The folder, created when missing; throws "config" without one.
    QString _ensure() const;
    // The path of `name` in the folder; throws "config" for a name that is
    // not a plain file name.
    QString _p(const QString& name) const;

    const QString m_path;
    const QString m_kind;
};

} // namespace velkani
