#pragma once

// Name resolution. Every lookup of the transport layer goes through one
// Resolver, so tests can map their host names to loopback addresses.

#include <QHostAddress>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <map>

namespace velkani {

class Resolver {
public:
    virtual ~Resolver() = default;
    // The addresses of `host` in the resolver's order (possibly empty);
    // fails with NetError "failed host lookup" when the name cannot be resolved.
    virtual QCoro::Task<QList<QHostAddress>> lookup(QString host) = 0;

    // The system resolver (a literal address resolves to itself).
    static Resolver& system();
};

// A fixed table of names; unknown names fail as a failed lookup. For tests
// and the local run.
class StaticResolver final : public Resolver {
public:
    explicit StaticResolver(std::map<QString, QList<QHostAddress>> table = {}) : m_table(std::move(table)) { }
    void set(const QString& host, QList<QHostAddress> addresses) { m_table[host.toLower()] = std::move(addresses); }
    QCoro::Task<QList<QHostAddress>> lookup(QString host) override;

private:
    std::map<QString, QList<QHostAddress>> m_table;
};

} // namespace velkani
