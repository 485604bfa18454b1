/*
 * Brings up two child daemons in order: the bus, whose printed address the second needs, then the
 * keyring started with that address in its environment. The constructor returns only once the
 * Secret Service name is registered on the bus or a step has failed. A failing step leaves its
 * reason in `m_failure` and skips the rest, so the failure text has to be checked before the
 * address is used.
 */
#include "tests/e2e/session_bus.h"

#include "tests/e2e/child_process.h"
#include "tests/support/wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

// Asked to end, the bus removes its socket; killed, it leaves the socket in
// the temporary folder, one for every installation a test made.
void stop(QProcess& process)
{
    // Also covers a daemon that was never started because `start` returned early.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

PrivateSessionBus::PrivateSessionBus(const QString& home)
{
    endWithThisProcess(m_bus);
    endWithThisProcess(m_keyring);
    start(home);
}

PrivateSessionBus::~PrivateSessionBus()
{
    // The keyring is a client of the bus, so it ends while its bus is still there.
    stop(m_keyring);
    stop(m_bus);
}

void PrivateSessionBus::start(const QString& home)
{
    for (const QString& program : { u"dbus-daemon"_s, u"gnome-keyring-daemon"_s }) {
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            m_failure = program + u" is not installed"_s;
            return;
        }
    }
    m_bus.setStandardErrorFile(QProcess::nullDevice());
    // With --nofork the daemon stays our direct child, so `stop` reaches it. The address comes on
    // stdout, which is why only stderr is discarded.
    m_bus.start(u"dbus-daemon"_s, { u"--session"_s, u"--nofork"_s, u"--print-address=1"_s });
    if (!m_bus.waitForStarted(5000) || !m_bus.waitForReadyRead(10000)) {
        m_failure = u"dbus-daemon did not start"_s;
        return;
    }
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();

    const QString runtime = home + u"/run"_s;
    QDir().mkpath(runtime);
    // Owner-only access (0700), as the XDG rules ask of a runtime folder.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home);
    env.insert(u"XDG_DATA_HOME"_s, home + u"/.local/share"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_address);
    m_keyring.setProcessEnvironment(env);
    m_keyring.setStandardOutputFile(QProcess::nullDevice());
    m_keyring.setStandardErrorFile(QProcess::nullDevice());
    m_keyring.start(u"gnome-keyring-daemon"_s, { u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s });
    if (!m_keyring.waitForStarted(5000)) {
        m_failure = u"gnome-keyring-daemon did not start"_s;
        return;
    }
    // The keyring's password, read once from stdin.
    m_keyring.write("velkani-test");
    // Closing the channel gives the daemon the end of input that completes the password.
    m_keyring.closeWriteChannel();

    // Qt keeps connections by name across the process; the bus's process id keeps two buses alive
    // at once apart.
    const QString name = u"velkani-e2e-"_s + QString::number(m_bus.processId());
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, name);
    // A started process may not own its name yet, so the bus itself is asked, for up to 10
    // seconds.
    const bool serving = waitUntil(
        [&bus] { return bus.interface() && bus.interface()->isServiceRegistered(u"org.freedesktop.secrets"_s); }, 10s);
    QDBusConnection::disconnectFromBus(name);
    if (!serving)
        m_failure = u"no org.freedesktop.secrets on the private bus"_s;
}

} // namespace velkani::test
