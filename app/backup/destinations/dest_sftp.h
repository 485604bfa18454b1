#pragma once

// A folder on the user's own server over SSH, with SFTP for the files.
// Each operation opens a connection of its own and closes it whatever the
// outcome; libssh's blocking calls run on the worker pool. The server's
// host key is judged before any credential is sent: it must equal the
// pinned fingerprint, or, with nothing pinned, the set-up screen's question
// must accept it. Uploads go to a hidden ".<name>.part" and are renamed,
// so a backup name never holds half a file.

#include "app/backup/backup_destination.h"
#include "app/backup/destination_for.h"
#include "app/backup/destinations/sftp_link.h"

#include <memory>

namespace velkani {

struct SftpSettings {
    QString host;
    int port = 22;
    SftpCredentials credentials;
    // The fingerprint text accepted when the place was added.
    std::optional<QString> hostKey;
};

class SftpDestination : public BackupDestination {
public:
    // An empty folder is the login folder "."; one final "/" is dropped
    // except from "/" itself.
    SftpDestination(SftpSettings settings, QString folder, HostKeyPrompt confirmHostKey);

    // The key type, " MD5:" and the digest's bytes in lower-case hex
    // joined by ":".
    static QString fingerprintOf(const QString& type, const QByteArray& digest);

    QString kind() const override { return QStringLiteral("sftp"); }
    const SftpSettings& settings() const { return m_settings; }
    const QString& folder() const { return m_folder; }

    QCoro::Task<> check() override;
    QCoro::Task<std::vector<RemoteBackup>> list() override;
    QCoro::Task<> upload(QString file, QString name, BackupProgress progress) override;
    QCoro::Task<> download(RemoteBackup item, QString file, BackupProgress progress) override;
    QCoro::Task<> remove(RemoteBackup item) override;

private:
    using Link = std::shared_ptr<SftpLink>;

    QString _p(const QString& name) const;
    QCoro::Task<bool> _hostKeyAccepted(QString fingerprint, std::chrono::steady_clock::time_point deadline) const;
    template <typename Work> auto _with(Work work) const;

    const SftpSettings m_settings;
    const QString m_folder;
    const HostKeyPrompt m_confirmHostKey;
};

} // namespace velkani
