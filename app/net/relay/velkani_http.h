#pragma once

// The process-wide relay HTTP client and its connection factory. For the
// relay's known hosts (those with fallback addresses) a connection races the
// system resolver's addresses against the fallback addresses, always over TLS
// with the certificate checked for the host name; hosts whose resolution
// looked blocked or hijacked are suspect for 30 minutes and race their
// fallbacks from the start. Other hosts connect the ordinary way.

#include "app/net/relay/proto_client.h"
#include "app/net/transport/connection_factory.h"
#include "app/net/transport/deployment.h"
#include "app/net/transport/http_client.h"

#include <vector>

namespace velkani {

class Resolver;

// What the relay factory works with. Production uses the system resolver, the
// deployment's fallback map and the system's trust store.
struct RelayNetSettings {
    Resolver* resolver = nullptr; // null: the system resolver
    HostAddressMap builtinFallbacks = Deployment::current().relayFallbacks;
    TlsTrust trust;
};

class VelkaniHttp {
public:
    static ProtoClient& client();
    static HttpClient& sharedHttpClient();

    static void applyFrontends(HostAddressMap frontends);
    static bool isSuspect(const QString& host);
    static bool hijackShaped(const NetError& error);
    static NetError raceError(const std::vector<NetError>& errors);

    // Replaces the settings and forgets suspect marks and announced
    // addresses (the local run and tests point the relay at loopback).
    static void configure(RelayNetSettings settings);

private:
    friend class RelayConnectionFactory;
    struct State;
    static State& state();
    static std::optional<QStringList> ipsFor(const QString& host);
    static void markSuspect(const QString& host);
};

// The connection factory of the shared client.
class RelayConnectionFactory final : public ConnectionFactory {
public:
    QCoro::Task<SocketPtr> connect(QUrl url, std::shared_ptr<Cancel> cancel) override;
};

} // namespace velkani
