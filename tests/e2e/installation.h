#pragma once

// One installation of the app for end-to-end runs: its own HOME with the
// data folder under it, its own private session bus and keyring, and the
// peer program over them, pointed at the local relay of this process
// (relay_fixture.h) through the deployment variables the relay set and the
// test-only CA file and host table (peer_env.h).

#include "tests/e2e/peer_process.h"
#include "tests/e2e/session_bus.h"

#include <QTemporaryDir>

#include <memory>

namespace velkani::test {

class Installation {
public:
    // Needs the local relay set up.
    Installation();

    // Empty when the bus and keyring are up; otherwise what is missing.
    const QString& missing() const { return m_bus->failure(); }
    PeerProcess& peer() { return *m_peer; }
    // The HOME the peer runs on, with its data folder and keyring.
    const QString& home() const { return m_homePath; }

private:
    QProcessEnvironment environment() const;

    QTemporaryDir m_home;
    QString m_homePath;
    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<PeerProcess> m_peer;
};

} // namespace velkani::test
