// The system's metered reading over a private D-Bus daemon that stands in
// for the system bus, with a NetworkManager of the test's own on it: this
// process's system bus is that daemon, so nothing reaches the machine's own.

#include "app/platform/metered_link.h"
#include "tests/support/await.h"
#include "tests/support/prerequisite.h"

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

const QString kService = u"org.freedesktop.NetworkManager"_s;
const QString kPath = u"/org/freedesktop/NetworkManager"_s;

// NetworkManager's root object as far as the reading goes: its Metered property.
class FakeNetworkManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint Metered READ metered)
public:
    uint metered() const { return value; }
    uint value = 0;
};

TEST(MeteredLink, metered_only_where_network_manager_says_so_and_free_without_it)
{
    const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    if (daemon.isEmpty())
        VELKANI_SKIP_OR_FAIL("dbus-daemon is needed for the stand-in system bus");
    QProcess bus;
    bus.start(daemon, { u"--session"_s, u"--nofork"_s, u"--print-address=1"_s });
    ASSERT_TRUE(bus.waitForStarted(10000) && bus.waitForReadyRead(10000));
    const QByteArray address = bus.readLine().trimmed();
    // Read once, by the first use of the system bus in this process.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
    QDBusConnection manager = QDBusConnection::connectToBus(QString::fromUtf8(address), u"fake-nm"_s);
    ASSERT_TRUE(manager.isConnected());

    EXPECT_FALSE(test::await(MeteredLink::read())) << "no NetworkManager on the bus";

    FakeNetworkManager fake;
    ASSERT_TRUE(manager.registerObject(kPath, &fake, QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(manager.registerService(kService));
    const struct {
        uint value;
        bool metered;
    } rows[] = { { 0, false }, { 1, true }, { 2, false }, { 3, true }, { 4, false }, { 9, false } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        fake.value = row.value;
        EXPECT_EQ(test::await(MeteredLink::read()), row.metered);
    }

    manager.unregisterService(kService);
    QDBusConnection::disconnectFromBus(manager.name());
    bus.terminate();
    bus.waitForFinished(5000);
}

} // namespace
} // namespace velkani

#include "metered_link_test.moc"
