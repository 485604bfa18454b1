#pragma once

// A private D-Bus daemon for this test process and the fake notification
// service on it, so no test ever reaches the user's own desktop.

#include <QDBusConnection>
#include <QProcess>
#include <QString>

#include <memory>

namespace velkani::test {

class NotificationBus {
public:
    // Starts a bus and the fake service; `ok()` is false when either is not
    // available on this machine.
    NotificationBus();
    ~NotificationBus();

    bool ok() const { return m_ok; }
    QDBusConnection connection() const { return m_connection; }
    // A second client of the same bus.
    QDBusConnection otherClient();

    // The fake service's record, one JSON object a line.
    QString records();
    void invoke(uint serverId, const QString& action);
    void failNext(uint count);

private:
    bool startService();

    QProcess m_bus;
    QProcess m_service;
    QString m_address;
    QDBusConnection m_connection { QString() };
    bool m_ok = false;
};

} // namespace velkani::test
