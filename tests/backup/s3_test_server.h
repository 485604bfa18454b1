#pragma once

// s3rver (npm, tests only) on a free loopback port with its signature checks
// on, its data in a folder of its own; stopped with the object. Its one
// account signs with the key id and secret below.

#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

namespace velkani::test {

class S3TestServer {
public:
    static constexpr const char16_t* kAccess = u"S3RVER";
    static constexpr const char16_t* kSecret = u"S3RVER";

    // Starts s3rver's `script` (its bin/s3rver.js) with `bucket` made; an
    // empty error text on success.
    QString start(const QString& script, const QString& bucket);
    ~S3TestServer();

    QUrl endpoint() const;
    // The requests s3rver answered since the last call, one a line
    // ("PUT /bucket/key?partNumber=1&uploadId=… 200 …").
    QString takeRequestLog();
    // Where s3rver keeps the buckets' objects and their ETags.
    QString dataPath() const { return m_data.path(); }

private:
    QTemporaryDir m_data;
    QProcess m_process;
    int m_port = 0;
};

} // namespace velkani::test
