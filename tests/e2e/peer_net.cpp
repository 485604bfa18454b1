#include "tests/e2e/peer_net.h"

#include "app/net/relay/velkani_http.h"
#include "app/net/transport/deployment.h"
#include "app/net/transport/resolver.h"
#include "tests/e2e/peer_env.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>

using namespace Qt::StringLiterals;

namespace velkani::test {

std::optional<QString> configurePeerRelayNet()
{
    if (!qEnvironmentVariableIsSet(kPeerCaFileEnv) && !qEnvironmentVariableIsSet(kPeerHostsEnv))
        return std::nullopt;
    QFile caFile(qEnvironmentVariable(kPeerCaFileEnv));
    if (!caFile.open(QIODevice::ReadOnly))
        return u"the CA file is not readable"_s;
    const QList<QSslCertificate> ca = QSslCertificate::fromData(caFile.readAll(), QSsl::Pem);
    if (ca.isEmpty())
        return u"the CA file holds no certificate"_s;
    const HostAddressMap hosts = Deployment::parseHostMap(qEnvironmentVariable(kPeerHostsEnv));
    if (hosts.empty())
        return u"the host table is empty"_s;
    // Lives as long as the process: the relay client keeps a pointer to it.
    static StaticResolver resolver;
    for (const auto& [host, addresses] : hosts) {
        QList<QHostAddress> resolved;
        for (const QString& address : addresses)
            resolved.append(QHostAddress(address));
        resolver.set(host, resolved);
    }
    RelayNetSettings settings;
    settings.resolver = &resolver;
    settings.builtinFallbacks = {};
    settings.trust = TlsTrust { ca };
    VelkaniHttp::configure(std::move(settings));
    return std::nullopt;
}

} // namespace velkani::test
