/*
 * Reads a CA file and a host table from environment variables and applies them to two network
 * clients. For a QML engine, a factory makes access managers that replace a listed host in the URL
 * with its address while the certificate is still checked against the name. For the relay client,
 * the same table fills a resolver instead. The factory and the resolver are function-local statics
 * because the clients hold plain pointers to them, so both outlive any caller.
 */
#include "tests/e2e/peer_net.h"

#include "app/net/relay/velkani_http.h"
#include "app/net/transport/deployment.h"
#include "app/net/transport/resolver.h"
#include "tests/e2e/peer_env.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QSslCertificate>
#include <QSslConfiguration>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// Sends a request for a host of the table to its address, checking the
// certificate against the host's name and the test CA.
class TableAccess final : public QNetworkAccessManager {
public:
    TableAccess(HostAddressMap hosts, QList<QSslCertificate> ca, QObject* parent)
        : QNetworkAccessManager(parent), m_hosts(std::move(hosts)), m_ca(std::move(ca))
    {
    }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& original, QIODevice* data) override
    {
        const QString host = original.url().host();
        const auto found = m_hosts.find(host);
        // A host that is not listed, or is listed without an address, goes out unchanged and
        // without the extra CA. The emptiness test also keeps front() below valid.
        if (found == m_hosts.end() || found->second.isEmpty())
            return QNetworkAccessManager::createRequest(op, original, data);
        QNetworkRequest request(original);
        QUrl url = request.url();
        url.setHost(found->second.front());
        request.setUrl(url);
        // The URL now holds an address, so without this line TLS would look for that address in
        // the certificate and reject one issued for the name.
        request.setPeerVerifyName(host);
        const int port = original.url().port();
        request.setRawHeader("Host", (port < 0 ? host : host + u':' + QString::number(port)).toUtf8());
        QSslConfiguration ssl = request.sslConfiguration();
        // Adds to the certificates already trusted, so public hosts in the table would still
        // verify.
        ssl.setCaCertificates(ssl.caCertificates() + m_ca);
        request.setSslConfiguration(ssl);
        return QNetworkAccessManager::createRequest(op, request, data);
    }

private:
    const HostAddressMap m_hosts;
    const QList<QSslCertificate> m_ca;
};

class TableAccessFactory final : public QQmlNetworkAccessManagerFactory {
public:
    TableAccessFactory(HostAddressMap hosts, QList<QSslCertificate> ca) : m_hosts(std::move(hosts)), m_ca(std::move(ca))
    {
    }
    // QML may call this from several threads; it only reads const members, and each manager gets
    // its own copies.
    QNetworkAccessManager* create(QObject* parent) override { return new TableAccess(m_hosts, m_ca, parent); }

private:
    const HostAddressMap m_hosts;
    const QList<QSslCertificate> m_ca;
};

} // namespace

void configurePeerQmlNet(QQmlEngine& engine)
{
    QFile caFile(qEnvironmentVariable(kPeerCaFileEnv));
    if (!caFile.open(QIODevice::ReadOnly))
        return;
    const QList<QSslCertificate> ca = QSslCertificate::fromData(caFile.readAll(), QSsl::Pem);
    const HostAddressMap hosts = Deployment::parseHostMap(qEnvironmentVariable(kPeerHostsEnv));
    if (ca.isEmpty() || hosts.empty())
        return;
    // The engine does not own its factory; one for the life of the process.
    static TableAccessFactory factory(hosts, ca);
    engine.setNetworkAccessManagerFactory(&factory);
}

std::optional<QString> configurePeerRelayNet()
{
    // Only a run with neither variable is left alone; one set without the other goes on to the
    // checks below.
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
        // Entries must be literal addresses, since QHostAddress parses text and looks up no names.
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
