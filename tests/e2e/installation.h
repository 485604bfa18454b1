#pragma once

// One installation of the app for end-to-end runs: its own HOME with the
// data folder under it, its own private session bus and keyring, and the
// peer program over them, pointed at a relay through the deployment
// variables and the test-only CA file and host table (peer_env.h). The
// relay is the local one of this process (relay_fixture.h), whose variables
// the test's environment carries, or the one a RelayDeployment names.

#include "tests/e2e/peer_process.h"
#include "tests/e2e/session_bus.h"

#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace velkani::test {

// The deployment variables that point an installation at its relay.
struct RelayDeployment {
    QString relayUrl; // VELKANI_RELAY_URL
    QString accountDirectory; // VELKANI_ACCOUNT_DIRECTORY
    QString cellHost; // VELKANI_RELAY_CELL_HOST: "{cell}.<domain>:<port>"
};

// Whether the installation finds the post-quantum library. Without it, as
// on a system whose package lacks it, it registers no post-quantum keys and
// its sessions are classical.
enum class PqLibrary { present, missing };

class Installation {
public:
    // Needs the local relay set up.
    explicit Installation(PqLibrary pq = PqLibrary::present);
    // On the relay `relay` names, whatever the test's environment says.
    explicit Installation(RelayDeployment relay);

    // Empty when the bus and keyring are up; otherwise what is missing.
    const QString& missing() const { return m_bus->failure(); }
    PeerProcess& peer() { return *m_peer; }
    // The HOME the peer runs on, with its data folder and keyring.
    const QString& home() const { return m_homePath; }

private:
    QProcessEnvironment environment() const;

    std::optional<RelayDeployment> m_relay;
    PqLibrary m_pq = PqLibrary::present;
    QTemporaryDir m_home;
    QString m_homePath;
    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<PeerProcess> m_peer;
};

} // namespace velkani::test
