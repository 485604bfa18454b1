#pragma once

// The app's one service of local notifications: shows, schedules and cancels
// every notification the app raises, and turns a tap back into a call of the
// hooks the application state fills. No operation lets a failure reach its
// caller; failures go to the `onError` hook.

#include "app/desktop/notification_backend.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include <memory>
#include <optional>

namespace velkani {

// Filled by the application state; an empty hook drops what it would get.
struct PushHooks {
    // Action word, payload, typed reply text.
    std::function<void(const QString&, const QString&, const std::optional<QString>&)> onMessageAction;
    std::function<void(const QString&)> onCallAction;
    std::function<void(WakeKind)> onWakeTap;
    std::function<void(const std::optional<QString>&)> onMissedTap; // peer id
    std::function<void()> onSecurityTap;
    std::function<void(const QString&)> onPingTap; // Ping id
    // Context tag ("message/init", …) and the error's text.
    std::function<void(const QString&, const QString&)> onError;
};

// The optional parts of a message notification.
struct MessageExtras {
    QByteArray avatar;
    QStringList lines;
    bool quiet = false;
    // Asked just before showing; anything but true skips the notification.
    std::function<bool()> stillWanted;
};

class PushService {
public:
    static constexpr int kWakeId = 1001;
    static constexpr int kSecurityId = 1003;
    static constexpr int kIncomingCallId = 2001;
    static constexpr int kMissedCallId = 3001;

    static PushHooks& hooks();
    // The notification sound the user chose; "phone" until set.
    static QString notifySound();
    static void setNotifySound(QString sound);

    // The notification library: the desktop's service on the session bus,
    // made at first use, unless one was given here.
    static void useBackend(std::shared_ptr<NotificationBackend> backend);

    static QCoro::Task<> showNewMessage(
        QString body, int id, QString payload, QString title, MessageExtras extras = {});
    static QCoro::Task<> showGenericNotification(WakeKind kind = WakeKind::unknown);
    static QCoro::Task<> showIncomingCall(QString title, bool video);
    static QCoro::Task<> showMissedCall(QString title, std::optional<QString> peer, bool video);
    static QCoro::Task<> showSecurityNotice(QString title, QString body);
    // The notice that a PIN reset is ready, at `when`, by a timer of the
    // running app. False on failure.
    static QCoro::Task<bool> scheduleSecurity(QDateTime when);
    // A Ping reminder at `due` under notification id `id`. False on failure.
    static QCoro::Task<bool> schedulePing(QString about, QDateTime due, int id, QString note, QString pingId);
    // Closes the notification and drops a scheduled one; errors are ignored.
    static QCoro::Task<> cancelById(int id);
    static QCoro::Task<> cancelIncomingCall();
    // 3001 for no peer; otherwise 3002 to 3901, the same in every run.
    static int missedIdFor(const std::optional<QString>& peer);
    // Prepares the library on the first call; a notification that started
    // the app arrives as an ordinary response, so the answer is always none.
    static QCoro::Task<std::optional<NotificationResponse>> takeLaunchResponse();

    // The notification channel id for the current sound: `base`, or
    // `base` "_s" and the sound target's hash.
    static QString soundChannel(const QString& base);
    // The chosen sound's target; none for a choice without one.
    static std::optional<QString> channelSound();

    // Routes one response of the library to the hooks.
    static void onNotificationResponse(const NotificationResponse& response);
};

} // namespace velkani
