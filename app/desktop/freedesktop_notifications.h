#pragma once

// Notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus). The service numbers
// notifications itself: the app's fixed ids map to the service's ids, so a
// notification shown again under the same app id replaces the shown one.

#include "app/desktop/notification_backend.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>

namespace velkani {

class FreedesktopNotifications : public QObject, public NotificationBackend {
    Q_OBJECT
public:
    explicit FreedesktopNotifications(QDBusConnection bus, QObject* parent = nullptr);

    QCoro::Task<> init() override;
    QCoro::Task<> show(NotifyRequest request) override;
    QCoro::Task<> cancel(int id) override;

    // The service's id of what is shown under the app's id; 0 for none.
    uint serverIdOf(int id) const { return m_serverIds.value(id); }

private Q_SLOTS:
    void onActionInvoked(uint serverId, const QString& action);
    void onNotificationClosed(uint serverId, uint reason);

private:
    struct Shown {
        int id;
        QString payload;
    };
    // Message building and bookkeeping stay out of the coroutines.
    QDBusMessage notifyCall(const NotifyRequest& request) const;
    static QDBusMessage closeCall(uint serverId);
    void remember(int id, uint serverId, const QString& payload);
    void forget(uint serverId);

    QDBusConnection m_bus;
    bool m_ready = false;
    QHash<int, uint> m_serverIds;
    QHash<uint, Shown> m_shown;
};

} // namespace velkani
