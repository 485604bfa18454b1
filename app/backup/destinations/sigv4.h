#pragma once

// Signs S3 requests with AWS Signature Version 4 (AWS4-HMAC-SHA256, in the
// authorization header). Pure: no I/O, no state between calls. The secret
// key is read only to derive the signing key and never leaves the object.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <map>
#include <utility>
#include <vector>

namespace velkani {

// Header name to value, in the order they are given or sent.
using HeaderList = std::vector<std::pair<QString, QString>>;
// Query name to value, not yet encoded; ordered by code unit.
using QueryMap = std::map<QString, QString>;

class SigV4 {
public:
    SigV4(QString accessKeyId, QString secretAccessKey, QString region, QString service)
        : m_accessKeyId(std::move(accessKeyId)), m_secretAccessKey(std::move(secretAccessKey)),
          m_region(std::move(region)), m_service(std::move(service))
    {
    }
    SigV4(const SigV4&) = delete;
    SigV4& operator=(const SigV4&) = delete;

    // The headers to send: each given one under its lower-case name with
    // its value trimmed (later duplicates win), then "x-amz-date",
    // "x-amz-content-sha256" and "authorization". `path` is the raw absolute
    // path; `payloadHash` the body's hex SHA-256 or "UNSIGNED-PAYLOAD".
    HeaderList sign(const HeaderList& headers, const QString& method, const QDateTime& time, const QString& path,
        const QString& payloadHash, const QueryMap& query) const;

    // The sorted, encoded query; also sent as the URL's query as it is.
    static QString canonicalQuery(const QueryMap& query);
    // Percent-encodes the UTF-8 bytes of `text` except unreserved
    // characters (and "/" when `slash` is set).
    static QString encode(const QString& text, bool slash = false);
    // The UTC stamp yyyyMMddTHHmmssZ.
    static QString amzDate(const QDateTime& time);
    static QString hashHex(const QByteArray& bytes);

private:
    QString _scope(const QString& date) const;
    QByteArray _signingKey(const QString& date) const;

    const QString m_accessKeyId;
    const QString m_secretAccessKey;
    const QString m_region;
    const QString m_service;
};

} // namespace velkani
