#pragma once

// Apache with mod_dav and mod_dav_fs on a free loopback port, over TLS with
// a certificate from a test CA made at start, a "/dav/" folder behind Basic
// authentication; stopped with the object. Requests it answered are read
// back from its access log.

#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QUrl>

namespace velkani::test {

class DavTestServer {
public:
    static constexpr const char16_t* kUser = u"ann";
    static constexpr const char16_t* kPassword = u"p\u00e4ss word";

    // An empty error text on success.
    QString start();
    ~DavTestServer();

    // https://127.0.0.1:<port>/dav/ + `path`.
    QUrl url(const QString& path) const;
    // The folder on disk that holds `path` of the "/dav/" folder.
    QString diskPath(const QString& path) const;
    QSslCertificate caCertificate() const;
    // "<method> <path> <status>" of each request since the last call.
    QStringList takeRequests();

private:
    QTemporaryDir m_root;
    QProcess m_process;
    int m_port = 0;
    qint64 m_logRead = 0;
};

} // namespace velkani::test
