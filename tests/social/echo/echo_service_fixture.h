#pragma once

// The local relay's Echo service in process on loopback: an attune key made
// by `openssl genrsa`, one registered account, and the EchoApi that reaches it.

#include "app/social/echo/echo_api.h"
#include "relay/account_lookup.h"
#include "relay/echo_routes.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace velkani::test {

class EchoServiceFixture {
public:
    static inline const QString kRelayToken = QStringLiteral("relay-token-a");

    EchoServiceFixture();

    QString origin() const { return QStringLiteral("http://127.0.0.1:") + QString::number(port); }
    EchoApi api() const { return EchoApi(origin() + u'/'); }
    // An Echo with `posts` top-level posts "p0", "p1", ... by poster "pnA".
    void addEcho(const QString& id, int posts = 0);

    relay::RelayServer server;
    relay::MemoryAccountLookup accounts;
    // Asks for no proof until a test sets its bits.
    relay::RelayPow pow;
    std::unique_ptr<relay::EchoService> echoes;
    quint16 port = 0;
};

} // namespace velkani::test
