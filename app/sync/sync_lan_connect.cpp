/*
 * Walks the offer's addresses one by one: connectLan yields a connected socket or null, and a
 * socket goes into a LanSyncTransport for the handshake. The first handshake that completes ends
 * the walk; a failed one closes its transport before the next address is tried. When every address
 * has failed, a SyncFailure is thrown.
 */
#include "app/sync/sync_lan_connect.h"

#include "app/sync/sync_failure.h"
#include "app/sync/sync_lan_transport.h"
#include "app/sync/sync_limits.h"
#include "app/util/one_shot.h"
#include "app/util/quietly.h"

#include <QHostAddress>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

const QString kLanUnreachable = u"could not reach the other device on this network"_s;

// A connected socket, or none when the address refused or stayed silent
// for the connect limit.
QCoro::Task<std::unique_ptr<QTcpSocket>> connectLan(QString address, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    OneShot<Settled> connected;
    QObject::connect(
        socket.get(), &QTcpSocket::connected, socket.get(), [connected]() mutable { connected.complete(Settled {}); });
    QObject::connect(socket.get(), &QTcpSocket::errorOccurred, socket.get(),
        [connected]() mutable { connected.fail(std::make_exception_ptr(SyncFailure(kLanUnreachable))); });
    socket->connectToHost(QHostAddress(address), port);
    std::optional<Settled> done;
    // A timeout leaves done empty, and a socket error is swallowed here with the same effect.
    try {
        auto waiting = connected.wait(sync_limits::kLanConnectLimit);
        done = co_await waiting;
    } catch (...) {
    }
    socket->disconnect();
    // The connection can drop between the signal and this resumption, so the state is checked
    // again.
    if (!done || socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        co_return std::unique_ptr<QTcpSocket>();
    }
    co_return socket;
}

} // namespace

QCoro::Task<std::shared_ptr<SyncTransport>> lanConnect(LanSyncOffer offer, Secret<32> syncKey)
{
    std::optional<QString> lastReason;
    for (const QString& address : offer.addresses) {
        auto connecting = connectLan(address, offer.port);
        std::unique_ptr<QTcpSocket> socket = co_await std::move(connecting);
        if (!socket) {
            // The last address decides the message: a handshake failure followed by an unreachable
            // address reports kLanUnreachable.
            lastReason.reset();
            continue;
        }
        auto transport = std::make_shared<LanSyncTransport>(
            std::move(socket), lanSyncKeys(syncKey.bytes(), offer.keyMaterial, false));
        try {
            auto shaking = transport->handshake();
            co_await std::move(shaking);
            std::shared_ptr<SyncTransport> joined = transport;
            co_return joined;
        } catch (const SyncFailure& failure) {
            lastReason = failure.reason();
        } catch (...) {
            lastReason.reset();
        }
        // Placed after the handlers because co_await is not allowed inside a catch block.
        auto closing = quietly(transport->close());
        co_await std::move(closing);
    }
    throw SyncFailure(lastReason.value_or(kLanUnreachable));
}

} // namespace velkani
