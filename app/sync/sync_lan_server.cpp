/*
 * Listens on several addresses with one port and hands out the first connection whose handshake
 * succeeds. startOn binds the listeners but leaves them paused; accept resumes them, and
 * takeLanConnections starts an admitLan for each socket it takes in. These run side by side and
 * race to settle Admission::result, which accept waits on. What they need is in the shared
 * Admission, so they can finish after the server is gone.
 */
#include "app/sync/sync_lan_server.h"

#include "app/crypto/primitives/random.h"
#include "app/sync/sync_failure.h"
#include "app/sync/sync_lan_transport.h"
#include "app/sync/sync_limits.h"
#include "app/util/one_shot.h"
#include "app/util/quietly.h"

#include <QTcpServer>

#include <vector>

using namespace Qt::StringLiterals;

namespace velkani {

// What outlives the server object: accept and the handshakes still running
// when the owner lets the server go reach only this.
struct LanSyncServer::Admission {
    Secret<32> syncKey;
    QByteArray keyMaterial;
    std::vector<std::unique_ptr<QTcpServer>> listeners;
    OneShot<std::shared_ptr<LanSyncTransport>> result;
    int pending = 0;

    void stopListening()
    {
        for (auto& listener : listeners) {
            // The newConnection handler holds the Admission that owns its listener; disconnecting
            // drops that reference, which would otherwise keep both alive.
            listener->disconnect();
            listener->close();
            // deleteLater leaves the deletion to the event loop, so a listener still inside a
            // signal handler is not destroyed under it.
            listener.release()->deleteLater();
        }
        listeners.clear();
    }
};

namespace {

// The shared pointer is taken by value so the coroutine's frame keeps the Admission alive across
// each co_await.
QCoro::Task<> admitLan(std::shared_ptr<LanSyncServer::Admission> admission, std::unique_ptr<QTcpSocket> socket)
{
    ++admission->pending;
    auto transport = std::make_shared<LanSyncTransport>(
        std::move(socket), lanSyncKeys(admission->syncKey.bytes(), admission->keyMaterial, true));
    bool shook = false;
    try {
        auto shaking = transport->handshake();
        co_await std::move(shaking);
        shook = true;
    } catch (...) {
        // A device that fails the handshake does not end the wait for one
        // that passes it.
    }
    --admission->pending;
    // A handshake that passes after the result is settled is treated like a failed one: its
    // transport is closed.
    if (shook && admission->result.complete(transport)) {
        admission->stopListening();
        co_return;
    }
    auto closing = quietly(transport->close());
    co_await std::move(closing);
}

void takeLanConnections(const std::shared_ptr<LanSyncServer::Admission>& admission, QTcpServer* listener)
{
    while (listener->hasPendingConnections()) {
        std::unique_ptr<QTcpSocket> socket(listener->nextPendingConnection());
        // The listener would delete its sockets with itself.
        socket->setParent(nullptr);
        if (admission->result.settled() || admission->pending >= sync_limits::kLanPendingHandshakes) {
            socket->abort();
            continue;
        }
        // The returned task is not awaited; the coroutine runs on by itself, and its outcome
        // arrives through the Admission.
        admitLan(admission, std::move(socket));
    }
}

} // namespace

std::unique_ptr<LanSyncServer> LanSyncServer::start(Secret<32> syncKey)
{
    return startOn(std::move(syncKey), lanAddresses());
}

std::unique_ptr<LanSyncServer> LanSyncServer::startOn(Secret<32> syncKey, const QStringList& addresses)
{
    // No address gives a null server, while addresses that all fail to bind throw.
    if (addresses.isEmpty())
        return nullptr;
    auto admission = std::make_shared<Admission>();
    admission->syncKey = std::move(syncKey);
    admission->keyMaterial = randomBytes(sync_limits::kLanKeyMaterialSize);
    LanSyncOffer offer;
    offer.keyMaterial = admission->keyMaterial;
    for (const QString& address : addresses) {
        auto listener = std::make_unique<QTcpServer>();
        // Until the first address binds, the system picks the port.
        if (!listener->listen(QHostAddress(address), offer.port))
            continue;
        // An offer has room for one port. If the first address got 50123, the next must bind 50123
        // too or it is left out of the code.
        offer.port = listener->serverPort();
        offer.addresses.append(address);
        // Connections wait in the listener until accept takes them.
        listener->pauseAccepting();
        admission->listeners.push_back(std::move(listener));
    }
    if (offer.addresses.isEmpty())
        throw SyncFailure(u"could not listen on this network"_s);
    return std::unique_ptr<LanSyncServer>(new LanSyncServer(std::move(admission), std::move(offer)));
}

LanSyncServer::LanSyncServer(std::shared_ptr<Admission> admission, LanSyncOffer offer)
    : m_admission(std::move(admission)), m_offer(std::move(offer))
{
}

LanSyncServer::~LanSyncServer()
{
    close();
}

QCoro::Task<std::shared_ptr<SyncTransport>> LanSyncServer::accept()
{
    // Held locally, as the server object may be destroyed during the wait below.
    const std::shared_ptr<Admission> admission = m_admission;
    for (const auto& listener : admission->listeners) {
        QTcpServer* raw = listener.get();
        QObject::connect(
            raw, &QTcpServer::newConnection, raw, [admission, raw] { takeLanConnections(admission, raw); });
        raw->resumeAccepting();
        takeLanConnections(admission, raw);
    }
    const OneShot<std::shared_ptr<LanSyncTransport>> result = admission->result;
    auto waiting = result.wait(sync_limits::kLanAcceptLimit);
    std::optional<std::shared_ptr<LanSyncTransport>> won;
    std::exception_ptr error;
    try {
        won = co_await waiting;
    } catch (...) {
        error = std::current_exception();
    }
    // Reached on success, failure and timeout alike, so no listener stays open after the wait.
    admission->stopListening();
    if (error)
        std::rethrow_exception(error);
    if (!won) {
        // Handshakes that finish after this are closed, not handed out.
        admission->result.fail(std::make_exception_ptr(SyncTimeout()));
        throw SyncTimeout();
    }
    std::shared_ptr<SyncTransport> transport = *won;
    co_return transport;
}

// Ends a waiting accept with "closed". The destructor calls it as well; after a first call there
// are no listeners left to stop.
void LanSyncServer::close()
{
    m_admission->result.fail(std::make_exception_ptr(SyncFailure(u"closed"_s)));
    m_admission->stopListening();
}

} // namespace velkani
