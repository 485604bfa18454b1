// The wait on the desktop's keyring, against a Secret Service that keeps the
// app's call waiting as a keyring asking for a new password does: a private
// D-Bus daemon is this process's session bus, and the service on it is the
// test's own, answering only when the test says.

#include "app/data/data_errors.h"
#include "app/data/keyring_wait.h"
#include "app/data/libsecret_backend.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {
namespace {

// The Secret Service's entry point, holding every session request unanswered.
class StalledSecrets : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Secret.Service")
public:
    QList<QDBusMessage> held;

    // Refuses every held request: the keyring gave up.
    void refuseAll(QDBusConnection bus)
    {
        for (const QDBusMessage& request : std::as_const(held))
            bus.send(request.createErrorReply(u"org.freedesktop.DBus.Error.Failed"_s, u"dismissed"_s));
        held.clear();
    }

public Q_SLOTS:
    QDBusVariant OpenSession(const QString&, const QDBusVariant&)
    {
        setDelayedReply(true);
        held.append(message());
        return QDBusVariant();
    }
};

TEST(KeyringWait, a_call_the_keyring_keeps_waiting_is_said_until_it_ends)
{
    const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    if (daemon.isEmpty())
        VELKANI_SKIP_OR_FAIL("dbus-daemon is needed for the stand-in keyring");
    QProcess bus;
    bus.start(daemon, { u"--session"_s, u"--nofork"_s, u"--print-address=1"_s });
    ASSERT_TRUE(bus.waitForStarted(10000) && bus.waitForReadyRead(10000));
    const QByteArray address = bus.readLine().trimmed();
    // Read by libsecret's first use of the session bus in this process.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QDBusConnection service = QDBusConnection::connectToBus(QString::fromUtf8(address), u"stalled-keyring"_s);
    ASSERT_TRUE(service.isConnected());
    StalledSecrets secrets;
    ASSERT_TRUE(service.registerObject(u"/org/freedesktop/secrets"_s, &secrets, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(u"org.freedesktop.secrets"_s));

    KeyringWait& wait = KeyringWait::instance();
    ASSERT_FALSE(wait.waiting());
    int changes = 0;
    QObject::connect(&wait, &KeyringWait::waitingChanged, [&] { ++changes; });

    LibsecretBackend backend;
    bool ended = false;
    bool unavailable = false;
    auto reading = [&]() -> QCoro::Task<> {
        try {
            auto read = backend.read(u"velkani.identity"_s);
            co_await std::move(read);
        } catch (const SecureStoreError&) {
            unavailable = true;
        }
        ended = true;
    };
    QElapsedTimer clock;
    clock.start();
    reading();

    // The request reached the keyring and stays there: after a moment the wait is said.
    EXPECT_TRUE(test::waitUntil([&] { return !secrets.held.isEmpty(); }, 30s)) << "the keyring was never asked";
    EXPECT_TRUE(test::waitUntil([&] { return wait.waiting(); }, 30s));
    EXPECT_GE(clock.elapsed(), KeyringWait::kQuietMs) << "a keyring that answers at once is never announced";
    EXPECT_FALSE(ended);

    // The keyring gives up: the call ends with no storage, and so does the wait.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            secrets.refuseAll(service);
            return ended;
        },
        60s));
    EXPECT_TRUE(unavailable);
    EXPECT_FALSE(wait.waiting());
    EXPECT_EQ(changes, 2);

    service.unregisterService(u"org.freedesktop.secrets"_s);
    QDBusConnection::disconnectFromBus(service.name());
    bus.terminate();
    bus.waitForFinished(5000);
}

} // namespace
} // namespace velkani

#include "keyring_wait_test.moc"
