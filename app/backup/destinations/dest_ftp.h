#pragma once

// A folder on the user's own FTP server as a backup place, over explicit
// TLS unless the user switched it off. Each operation opens a session of
// its own and closes it whatever the outcome. Uploads go to a hidden
// ".<name>.part", are checked by size and then renamed, so a backup name
// never holds half a file.

#include "app/backup/backup_destination.h"
#include "app/backup/destinations/ftp_session.h"

namespace velkani {

class FtpDestination : public BackupDestination {
public:
    // A folder ending in "/" loses that "/"; empty is the login folder.
    FtpDestination(FtpSettings settings, QString folder);

    QString kind() const override { return QStringLiteral("ftp"); }
    const FtpSettings& settings() const { return m_settings; }
    const QString& folder() const { return m_folder; }

    QCoro::Task<> check() override;
    QCoro::Task<std::vector<RemoteBackup>> list() override;
    QCoro::Task<> upload(QString file, QString name, BackupProgress progress) override;
    QCoro::Task<> download(RemoteBackup item, QString file, BackupProgress progress) override;
    QCoro::Task<> remove(RemoteBackup item) override;

private:
    QString _p(const QString& name) const;
    QCoro::Task<> _mkdirs(FtpSession& session) const;
    template <typename Operation> auto _with(Operation operation) const;

    const FtpSettings m_settings;
    const QString m_folder;
};

} // namespace velkani
