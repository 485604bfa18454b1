#pragma once

// Where the HTTP client gets its connections. The client calls its factory
// for every new connection; the relay's factory (VelkaniHttp) races
// addresses, the direct one connects the ordinary way.

#include "app/net/transport/dial.h"
#include "app/net/transport/pending.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

namespace velkani {

class Resolver;

class ConnectionFactory {
public:
    virtual ~ConnectionFactory() = default;
    // A connected socket for the URL's host and port, TLS finished when the
    // scheme is "https" or "wss". Cancelling abandons it; a socket that
    // would arrive later is destroyed.
    virtual QCoro::Task<SocketPtr> connect(QUrl url, std::shared_ptr<Cancel> cancel) = 0;

    static bool isSecure(const QUrl& url);
    // The URL's port when it has a non-zero one, else 443 or 80.
    static quint16 portOf(const QUrl& url);
};

// The ordinary connection: resolve, then try the addresses one after
// another.
class DirectConnectionFactory final : public ConnectionFactory {
public:
    explicit DirectConnectionFactory(Resolver& resolver, TlsTrust trust = {})
        : m_resolver(resolver), m_trust(std::move(trust))
    {
    }
    QCoro::Task<SocketPtr> connect(QUrl url, std::shared_ptr<Cancel> cancel) override;

private:
    Resolver& m_resolver;
    TlsTrust m_trust;
};

} // namespace velkani
