#pragma once

// One folder of a WebDAV server as a backup place, with Basic
// authentication. The folder is made when missing; uploads go to a hidden
// ".<name>.part" and get their name by a MOVE that never replaces a backup,
// so a backup name never holds half a file. Over http only a loopback
// server is used: elsewhere the password would travel in the clear.

#include "app/backup/backup_destination.h"
#include "app/backup/destinations/dest_http.h"

#include <QUrl>

namespace velkani {

class WebDavDestination : public BackupDestination {
public:
    // `folder` ends in "/"; `authorization` is the Basic header value.
    WebDavDestination(QUrl folder, QString authorization)
        : m_folder(std::move(folder)), m_authorization(std::move(authorization))
    {
    }

    QString kind() const override { return QStringLiteral("webdav"); }
    const QUrl& folder() const { return m_folder; }
    // Carries the password: never logged.
    const QString& authorization() const { return m_authorization; }

    QCoro::Task<> check() override;
    QCoro::Task<std::vector<RemoteBackup>> list() override;
    QCoro::Task<> upload(QString file, QString name, BackupProgress progress) override;
    QCoro::Task<> download(RemoteBackup item, QString file, BackupProgress progress) override;
    QCoro::Task<> remove(RemoteBackup item) override;

    static BackupDestError errorFor(int status);
    // The backups a PROPFIND multistatus body names, newest first.
    static std::vector<RemoteBackup> listed(const QByteArray& multistatus);
    // An HTTP date (RFC 1123, RFC 850 or asctime) as UTC; none when unreadable.
    static std::optional<QDateTime> httpDate(const QString& text);

private:
    void _refuseCleartext() const;
    QUrl _file(const QString& name) const;
    QCoro::Task<HttpAnswer> _req(QByteArray method, QUrl uri, HeaderList headers = {}, QByteArray body = {});
    QCoro::Task<> _ensureFolder();
    QCoro::Task<HttpAnswer> _propfind(QString depth);

    const QUrl m_folder;
    const QString m_authorization;
    DestHttp m_http;
};

} // namespace velkani
