#pragma once

// A bucket of any S3-compatible store as a backup place: objects under a key
// prefix, every request signed with SigV4. Files up to 64 MiB go up in one
// streamed PUT; larger ones in 16 MiB parts, each part retried after 2 s and
// 4 s when the network failed, and the upload aborted when it fails.

#include "app/backup/backup_destination.h"
#include "app/backup/destinations/dest_http.h"
#include "app/backup/destinations/sigv4.h"

#include <QUrl>

namespace velkani {

struct S3Settings {
    QUrl endpoint; // only scheme, host and an explicit port are used
    QString bucket;
    QString prefix; // empty or ending in "/"
    bool pathStyle = true;
    QString access;
    QString secret;
    QString region;
};

class S3Destination : public BackupDestination {
public:
    static constexpr qint64 kMultipartAbove = 67108864;
    static constexpr qint64 kPartSize = 16777216;

    explicit S3Destination(S3Settings settings);

    QString kind() const override { return QStringLiteral("s3"); }
    // What it was built from; the secret included, so never logged.
    const S3Settings& settings() const { return m_settings; }
    QCoro::Task<> check() override;
    QCoro::Task<std::vector<RemoteBackup>> list() override;
    QCoro::Task<> upload(QString file, QString name, BackupProgress progress) override;
    QCoro::Task<> download(RemoteBackup item, QString file, BackupProgress progress) override;
    QCoro::Task<> remove(RemoteBackup item) override;

    // The failure a refusal with this status and body stands for.
    static BackupDestError errorFor(int status, const QByteArray& body);
    // The failure of a part or a single PUT answered with another status
    // than 200: a server error is worth another try.
    static BackupDestError partFailure(int status, const QByteArray& body);
    // Runs `action`, again after 2 s and then 4 s (app clock) while it
    // fails with "network"; any other failure ends it at once.
    static QCoro::Task<QString> retryingNetwork(std::function<QCoro::Task<QString>()> action);

    // The request URL, and the Host value signed for it.
    QUrl _uri(const QString& key, const QueryMap& query) const;
    QString _host() const;

private:
    QString _path(const QString& key) const;
    HeaderList _headers(const QString& method, const QString& key, const QueryMap& query, const HeaderList& extra,
        const QString& payloadHash) const;
    QCoro::Task<HttpAnswer> _send(
        QString method, QString key, QByteArray body = {}, HeaderList extra = {}, QueryMap query = {});
    QCoro::Task<QString> _putStream(QString key, QueryMap query, QString file, qint64 from, qint64 to, SentBytes sent);
    QCoro::Task<> _multipart(QString key, QString file, qint64 size, BackupProgress progress);

    const S3Settings m_settings;
    const SigV4 m_signer;
    DestHttp m_http;
};

} // namespace velkani
