#pragma once

// A stand-in for the desktop portal's ScreenCast service on the session
// bus, on a connection of its own: it answers each request through its
// Response signal as a portal does, and refuses at the method a test names,
// as a user who closes the portal's dialog.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace velkani::test {

class PortalStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")
public:
    explicit PortalStandIn(QString refuseAt);
    ~PortalStandIn() override;

    // False when there is no session bus or the portal's name is taken.
    bool start();
    // The methods called, in order.
    QStringList calls;

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message);
    QDBusObjectPath SelectSources(
        const QDBusObjectPath& session, const QVariantMap& options, const QDBusMessage& message);
    QDBusObjectPath Start(
        const QDBusObjectPath& session, const QString& parent, const QVariantMap& options, const QDBusMessage& message);

private:
    QDBusObjectPath respond(
        const QString& method, const QVariantMap& options, const QDBusMessage& message, const QVariantMap& results);

    QString m_refuseAt;
    QDBusConnection m_bus;
    bool m_registered = false;
};

} // namespace velkani::test
