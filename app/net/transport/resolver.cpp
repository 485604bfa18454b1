/*
 * Resolves host names, either through Qt's asynchronous system lookup or from a fixed table. Both
 * resolvers return a literal address as it is, and both report an unknown name as the same
 * HostLookup error, so callers need not know which one they hold.
 */
#include "app/net/transport/resolver.h"

#include "app/net/transport/net_error.h"
#include "app/net/transport/pending.h"

#include <QHostInfo>

namespace velkani {
namespace {

class SystemResolver final : public Resolver {
public:
    QCoro::Task<QList<QHostAddress>> lookup(QString host) override
    {
        const QHostAddress literal(host);
        if (!literal.isNull())
            co_return QList<QHostAddress> { literal };
        auto pending = std::make_shared<Pending<QList<QHostAddress>>>();
        // The callback holds only a weak reference: if the waiting coroutine is destroyed, the
        // result goes with it and a late answer is dropped.
        std::weak_ptr<Pending<QList<QHostAddress>>> weak = pending;
        QHostInfo::lookupHost(host, QCoreApplication::instance(), [weak](const QHostInfo& info) {
            auto p = weak.lock();
            if (!p)
                return;
            // A lookup without error may still bring an empty list, which is passed on as a
            // success.
            if (info.error() == QHostInfo::NoError)
                p->resolve(info.addresses());
            else
                p->reject(NetError::of(NetError::Kind::HostLookup));
        });
        co_return co_await pending->wait();
    }
};

} // namespace

Resolver& Resolver::system()
{
    static SystemResolver resolver;
    return resolver;
}

QCoro::Task<QList<QHostAddress>> StaticResolver::lookup(QString host)
{
    const QHostAddress literal(host);
    if (!literal.isNull())
        co_return QList<QHostAddress> { literal };
    // set() stores names lowered, but the constructor takes its table as given, so keys passed
    // there must already be lower case to be found.
    const auto it = m_table.find(host.toLower());
    if (it == m_table.end())
        throw NetError::of(NetError::Kind::HostLookup);
    // A copy first: GCC 12 moves from a non-local lvalue named in co_return.
    QList<QHostAddress> addresses = it->second;
    co_return addresses;
}

} // namespace velkani
