#pragma once

// Message-notification tests: a whole settings load over the secure store in
// memory and the real encrypted database (connected mode off, so nothing
// dials out), the manual clock, the desktop's notification service faked on
// a private session bus and reached through the real PushService, and a main
// window with a tray that the window's focus makes the app's foreground.

#include "app/desktop/desktop_tray.h"
#include "app/desktop/freedesktop_notifications.h"
#include "tests/desktop/notification_bus.h"
#include "tests/state/store_fixture.h"

#include <QWindow>

namespace velkani::test {

class NotificationsTest : public StoreTest {
protected:
    static inline const QString kAlice = QStringLiteral("acct-alice-0001");
    static inline const QString kBob = QStringLiteral("acct-bob-0002");
    static inline const QString kGroup = QStringLiteral("g:team-7");

    void SetUp() override;
    void TearDown() override;

    // Settings written before the load; pictures by account id.
    void putPeerAvatars(const std::map<QString, QString>& paths);
    // Where the file store keeps profile pictures; the load seals the plain
    // ones listed there, as it does with a picture an older version saved.
    QString pictureFolder();
    // The load, the store opened, the peers' pictures sealed and the test's
    // chats: Alice and Bob (each with three messages w1 to w3), the group,
    // and a local contact that has no account.
    void load();
    Conversation& chat(const QString& contactId);

    // The app's window focused (the foreground) or not.
    void setForeground(bool on);
    // The notification service's record: its Notify and CloseNotification calls.
    std::vector<Json> records(const char* op);
    std::vector<Json> notifiesOf(int appId);
    uint serverIdOf(int appId) const { return m_backend->serverIdOf(appId); }
    // Every asynchronous post has reached the service.
    void settle();

    NotificationBus m_bus;
    std::shared_ptr<FreedesktopNotifications> m_backend;
    QWindow m_window;
    std::unique_ptr<DesktopTray> m_tray;
};

} // namespace velkani::test
