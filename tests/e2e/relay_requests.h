#pragma once

// The local relay's HTTP requests as its log records them (method, path,
// headers, status), kept for a test from the watch's start on: the blob
// uploads and ranged reads a media test checks.

#include "app/util/json.h"

#include <QMetaObject>
#include <QString>

#include <optional>
#include <vector>

namespace velkani::relay {
class RelayServer;
}

namespace velkani::test {

struct RelayRequest {
    std::string method;
    QString path;
    int status = 0;
    // The request's header of that lower-case name.
    std::optional<std::string> header(const std::string& name) const;
    // Its "content-length" as a number; -1 without one.
    qint64 contentLength() const;

    Json headers;
};

class RelayRequestLog {
public:
    explicit RelayRequestLog(relay::RelayServer& server);
    ~RelayRequestLog();
    RelayRequestLog(const RelayRequestLog&) = delete;
    RelayRequestLog& operator=(const RelayRequestLog&) = delete;

    // The requests seen so far of `method` whose path starts with `prefix`, in order.
    std::vector<RelayRequest> matching(const std::string& method, const QString& prefix) const;

private:
    QMetaObject::Connection m_connection;
    std::vector<RelayRequest> m_requests;
};

} // namespace velkani::test
