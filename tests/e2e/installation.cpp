#include "tests/e2e/installation.h"

#include "app/crypto/pq/native_pq_library.h"
#include "tests/e2e/peer_env.h"
#include "tests/relay/test_certs.h"
#include "tests/support/built_files.h"
#include "tests/support/run_folders.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// The test CA as a PEM file, written once per process.
QString caFile()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        removeAtEndOfRun(folder.path());
        const QString file = folder.path() + u"/relay-ca.pem"_s;
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(TestCerts::get().ca.toPem());
        return file;
    }();
    return path;
}

// The names the local relay (relay_fixture.h) and the relay program
// (child_relay.h) answer on, all on loopback.
QString hostTable()
{
    return u"relay.test=127.0.0.1;main.relay.test=127.0.0.1;cell3.relay.test=127.0.0.1;cell7.relay.test=127.0.0.1;"
           u"acd.relay.test=127.0.0.1;eu.relay.test=127.0.0.1;in.relay.test=127.0.0.1"_s;
}

} // namespace

Installation::Installation(PqLibrary pq) : m_pq(pq), m_homePath(m_home.path())
{
    m_bus = std::make_unique<PrivateSessionBus>(m_homePath);
    m_peer = std::make_unique<PeerProcess>(environment());
}

Installation::Installation(RelayDeployment relay) : m_relay(std::move(relay)), m_homePath(m_home.path())
{
    m_bus = std::make_unique<PrivateSessionBus>(m_homePath);
    m_peer = std::make_unique<PeerProcess>(environment());
}

QProcessEnvironment Installation::environment() const
{
    // The local relay's deployment variables come with the test's own environment.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"VELKANI_IN_SESSION_BUS"_s);
    env.insert(u"HOME"_s, m_homePath);
    env.insert(u"XDG_DATA_HOME"_s, m_homePath + u"/.local/share"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, m_homePath + u"/.config"_s);
    env.insert(u"XDG_CACHE_HOME"_s, m_homePath + u"/.cache"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, m_homePath + u"/run"_s);
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_bus->address());
    // GStreamer keeps its registry of the machine's plugins in the cache
    // folder, so each fresh HOME would scan every plugin again on its first
    // media use (a plugin scanner's second of processor time, on the main
    // thread's way). The installations of a build share one registry, as they
    // share the plugins; GStreamer rescans whatever changed on disk.
    if (!env.contains(u"GST_REGISTRY_1_0"_s))
        env.insert(u"GST_REGISTRY_1_0"_s, binaryPath(u"tests/e2e/gstreamer-registry.bin"_s));
    // Without the post-quantum library the peers' sessions would be classical;
    // a missing one is named by a file that is not there (left unset, the
    // app would find the library beside its own).
    env.insert(QString::fromLatin1(kPqLibraryEnv),
        m_pq == PqLibrary::present ? QString::fromLocal8Bit(velkani::test::pqLibrary())
                                   : m_homePath + u"/no-pq/"_s + QString::fromLatin1(kPqLibraryFileName));
    env.insert(QString::fromLatin1(kPeerCaFileEnv), caFile());
    env.insert(QString::fromLatin1(kPeerHostsEnv), hostTable());
    if (m_relay) {
        env.insert(u"VELKANI_RELAY_URL"_s, m_relay->relayUrl);
        env.insert(u"VELKANI_ACCOUNT_DIRECTORY"_s, m_relay->accountDirectory);
        env.insert(u"VELKANI_RELAY_CELL_HOST"_s, m_relay->cellHost);
    }
    return env;
}

} // namespace velkani::test
