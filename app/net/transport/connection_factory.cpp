/*
 * Turns a URL into a connected socket by resolving its host and dialling the addresses in order
 * until one succeeds. Scheme and port are read from the URL by the static helpers, so the TLS
 * choice and the default port rest on the same test. A failed address only costs its turn, while a
 * cancel ends the whole attempt.
 */
#include "app/net/transport/connection_factory.h"

#include "app/net/transport/net_limits.h"
#include "app/net/transport/resolver.h"

namespace velkani {

bool ConnectionFactory::isSecure(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || scheme == u"wss";
}

quint16 ConnectionFactory::portOf(const QUrl& url)
{
    const int port = url.port(0);
    if (port > 0)
        return quint16(port);
    return isSecure(url) ? 443 : 80;
}

QCoro::Task<SocketPtr> DirectConnectionFactory::connect(QUrl url, std::shared_ptr<Cancel> cancel)
{
    const QString host = url.host();
    const QList<QHostAddress> addresses = co_await m_resolver.lookup(host);
    if (cancel->cancelled())
        throw *cancel->reason();
    // Without this check an empty list would skip the loop and the last line would read an unset
    // `last`.
    if (addresses.isEmpty())
        throw NetError::of(NetError::Kind::HostLookup);
    std::optional<NetError> last;
    for (const QHostAddress& address : addresses) {
        try {
            // A named target: GCC 12 destroys braced temporaries in a
            // co_await expression twice.
            DialTarget target;
            target.address = address;
            target.port = portOf(url);
            target.peerName = host;
            target.tls = isSecure(url);
            co_return co_await dialDirect(target, m_trust, net_limits::kDial, cancel);
        } catch (const NetError& error) {
            // After a cancel the remaining addresses are not tried.
            if (cancel->cancelled())
                throw;
            last = error;
        }
    }
    throw *last;
}

} // namespace velkani
