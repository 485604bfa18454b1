#pragma once

// The listening side of one sync code on the local network: one socket on
// each offered private address, all on one port the system picked, never
// the any-address. The first connection whose handshake completes is the
// one device this code admits.

#include "app/crypto/primitives/secret.h"
#include "app/sync/sync_lan_offer.h"
#include "app/sync/sync_transport.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace velkani {

class LanSyncServer {
public:
    // Listens on this device's private addresses; none when it has none.
    static std::unique_ptr<LanSyncServer> start(Secret<32> syncKey);
    // Listens on `addresses` with fresh key material. An address that cannot
    // take the port leaves the offer; none when `addresses` is empty;
    // SyncFailure "could not listen on this network" when none can listen.
    static std::unique_ptr<LanSyncServer> startOn(Secret<32> syncKey, const QStringList& addresses);
    ~LanSyncServer();

    const LanSyncOffer& offer() const { return m_offer; }

    // The transport of the first device whose handshake completes, within
    // 300 s (SyncTimeout after that). At most four handshakes run at once;
    // further connections are closed at once. A failed handshake drops only
    // its connection. The server is closed when this returns; call once.
    QCoro::Task<std::shared_ptr<SyncTransport>> accept();
    // Stops listening; a pending accept fails with SyncFailure "closed".
    void close();

    struct Admission;

private:
    LanSyncServer(std::shared_ptr<Admission> admission, LanSyncOffer offer);

    std::shared_ptr<Admission> m_admission;
    LanSyncOffer m_offer;
};

} // namespace velkani
