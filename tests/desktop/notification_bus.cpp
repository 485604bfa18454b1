/*
 * Runs a private dbus-daemon and the fake notification script as child processes. The constructor
 * starts the daemon, reads its address from standard output, connects, and then starts the script
 * with that address in its environment; a step that fails leaves m_ok false. The control calls are
 * blocking calls over that one connection, so they need ok() to be true.
 */
#include "tests/desktop/notification_bus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

const QString kName = u"org.freedesktop.Notifications"_s;
const QString kControl = u"org.velkani.test.FakeNotifications"_s;

// The system interpreter carries python3-dbus and python3-gi.
QString python()
{
    if (QFile::exists(u"/usr/bin/python3"_s))
        return u"/usr/bin/python3"_s;
    return QStandardPaths::findExecutable(u"python3"_s);
}

} // namespace

NotificationBus::NotificationBus()
{
    const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    if (daemon.isEmpty())
        return;
    // Without forking, the daemon stays the child that QProcess can stop; the 1 is standard
    // output, where the address is read below.
    m_bus.start(daemon, { u"--session"_s, u"--nofork"_s, u"--print-address=1"_s });
    if (!m_bus.waitForStarted(5000) || !m_bus.waitForReadyRead(5000))
        return;
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    // Qt keeps connections by name for the whole process and would hand back the old one for a
    // name in use, hence the counter.
    static int connections = 0;
    m_connection = QDBusConnection::connectToBus(m_address, u"velkani-push-test-%1"_s.arg(++connections));
    m_ok = m_connection.isConnected() && startService();
}

NotificationBus::~NotificationBus()
{
    QDBusConnection::disconnectFromBus(m_connection.name());
    // The service stops first, while its bus still runs. Each gets 3 s to end by itself before it
    // is killed.
    for (QProcess* process : { &m_service, &m_bus }) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(3000))
                process->kill();
            process->waitForFinished(1000);
        }
    }
}

bool NotificationBus::startService()
{
    const QString interpreter = python();
    if (interpreter.isEmpty())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_address);
    m_service.setProcessEnvironment(env);
    m_service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_service.start(
        interpreter, { qEnvironmentVariable("VELKANI_SOURCE_DIR") + u"/tests/desktop/fake_notifications.py"_s });
    if (!m_service.waitForStarted(5000))
        return false;
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        // A started process may not own the name yet, so readiness is the name appearing on the
        // bus, polled about every 50 ms for up to 10 s.
        if (m_connection.interface()->isServiceRegistered(kName))
            return true;
        if (m_service.state() == QProcess::NotRunning)
            return false;
        m_service.waitForReadyRead(50);
    }
    return false;
}

QDBusConnection NotificationBus::otherClient()
{
    // A name of its own makes this a separate connection, with its own sender name on the bus. The
    // caller disconnects it.
    static int others = 0;
    return QDBusConnection::connectToBus(m_address, u"velkani-push-other-%1"_s.arg(++others));
}

namespace {

QDBusMessage control(const QString& method)
{
    return QDBusMessage::createMethodCall(kName, u"/org/freedesktop/Notifications"_s, kControl, method);
}

} // namespace

QString NotificationBus::records()
{
    const QDBusMessage reply = m_connection.call(control(u"Records"_s));
    return reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().toString();
}

void NotificationBus::invoke(uint serverId, const QString& action)
{
    QDBusMessage call = control(u"Invoke"_s);
    call << serverId << action;
    m_connection.call(call);
}

void NotificationBus::failNext(uint count)
{
    QDBusMessage call = control(u"FailNext"_s);
    call << count;
    m_connection.call(call);
}

} // namespace velkani::test
