#pragma once

// The place of kind "drive": backup files in one folder, "Velkani Backups",
// at the top of the user's Google Drive, through the Drive REST API v3.
// Uploads are resumable in 8 MiB chunks and pick up where the server says
// it got to after a dropped connection or a server failure. Every request
// carries the signed-in account's headers; without an account every
// operation fails with the sign-in sentence before anything is sent.

#include "app/backup/destinations/dest_http.h"

#include <QUrl>

#include <optional>

namespace velkani {

class DriveDestination : public BackupDestination {
public:
    static constexpr qint64 kChunkSize = 8388608;
    // Failures of a chunk in a row before the upload gives up.
    static constexpr int kChunkFailures = 4;

    DriveDestination();

    QString kind() const override { return QStringLiteral("drive"); }
    QCoro::Task<> check() override;
    QCoro::Task<std::vector<RemoteBackup>> list() override;
    QCoro::Task<> upload(QString file, QString name, BackupProgress progress) override;
    QCoro::Task<> download(RemoteBackup item, QString file, BackupProgress progress) override;
    QCoro::Task<> remove(RemoteBackup item) override;

    // `text` for a single-quoted Drive query literal.
    static QString _q(const QString& text);
    // One past the last byte a "range" header of "bytes=0-<n>" names; 0 for
    // none or another form.
    static qint64 _rangeEnd(const std::optional<QString>& range);
    // The "content-range" of the chunk that starts at `offset` of `size`.
    static QString contentRange(qint64 offset, qint64 size);
    // A refusal of the Drive API in the user's words.
    static BackupDestError _error(int status, const QByteArray& body);

private:
    QCoro::Task<HeaderList> _auth();
    QCoro::Task<HttpAnswer> _req(QByteArray method, QUrl url, HeaderList extra = {}, std::optional<Json> json = {});
    QCoro::Task<QString> _folder();
    QCoro::Task<qint64> _resumeAt(QUrl session, qint64 size);
    // Opens a resumable upload of `name`; the session's address.
    QCoro::Task<QUrl> _startSession(QString folder, QString name, qint64 size);

    const QUrl m_api;
    const QUrl m_upload;
    DestHttp m_http;
    std::optional<QString> m_folderId;
};

} // namespace velkani
