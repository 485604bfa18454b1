#pragma once

// The maker's web origin on loopback, serving the update document. The
// deployment is read once per process, before any suite starts, so the
// origin is named in the environment before main, on a port held for it from
// then on: a program including this keeps that origin for its whole run.

#include "relay/relay_server.h"
#include "tests/support/reserved_port.h"

#include <gtest/gtest.h>

namespace velkani::test {

inline const ReservedLoopbackPort kOriginReserved;
inline const quint16 kOriginPort = [] {
    qputenv("VELKANI_WEB_ORIGIN", "http://127.0.0.1:" + QByteArray::number(kOriginReserved.port()));
    return kOriginReserved.port();
}();

struct UpdateOrigin {
    relay::RelayServer server;
    QByteArray document = "{}";

    // The program's one origin, listening from the first call on.
    static UpdateOrigin& get()
    {
        static UpdateOrigin made;
        return made;
    }

private:
    UpdateOrigin()
    {
        server.route("GET", QStringLiteral("/downloads/latest.json"), [this](const relay::RelayRequest&) {
            return relay::RelayResponse::text(200, document, "application/json");
        });
        EXPECT_EQ(server.listen(QHostAddress::LocalHost, kOriginPort), kOriginPort);
    }
};

} // namespace velkani::test
