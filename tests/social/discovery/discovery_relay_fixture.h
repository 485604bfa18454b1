/*
 * Runs a relay server inside the test process and hands out clients pointed at it. The constructor
 * adds the token and account, sets the discovery service on the server and only then listens, so
 * the address is valid once construction is over. Tests reach into the public members to add hooks
 * or change limits.
 */
#pragma once

// The local relay's discovery interface in process on loopback, with one
// account, and the client that reaches it.

#include "app/social/discovery/discovery_api.h"
#include "relay/account_lookup.h"
#include "relay/discovery_routes.h"
#include "relay/item_queue.h"
#include "relay/relay_server.h"

#include <QString>

#include <memory>

namespace velkani::test {

class DiscoveryRelay {
public:
    static inline const QString kToken = QStringLiteral("relay-token-a");
    static inline const QString kAccount = QStringLiteral("0f4d2b7c-3b2d-4c8e-9a61-5e1c0a7f9e01");

    DiscoveryRelay()
    {
        accounts.add(kToken, kAccount);
        service = std::make_unique<relay::DiscoveryService>(server, accounts, queue);
        port = server.listen(QHostAddress::LocalHost);
    }

    QString origin() const { return QStringLiteral("http://127.0.0.1:") + QString::number(port); }
    DiscoveryApi api() const { return DiscoveryApi(origin() + u'/'); }

    relay::RelayServer server;
    relay::MemoryAccountLookup accounts;
    relay::MemoryItemQueue queue;
    // Declared after the server, accounts and queue it is built on, so it is destroyed before
    // them.
    std::unique_ptr<relay::DiscoveryService> service;
    quint16 port = 0;
};

} // namespace velkani::test
