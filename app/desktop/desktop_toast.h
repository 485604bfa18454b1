#pragma once

// The desktop's notification settings and the per-kind presentation of the
// app's notifications.

#include "app/desktop/notification_types.h"
#include "channels/c_messenger.h"

namespace velkani {

struct ToastSettings {
    QString appName;
    QString appId; // the name the notifications are shown under
    QString icon; // the brand icon, by icon name
};

class DesktopToast {
public:
    static inline const QString kAppName = QStringLiteral("Velkani Beta");
    static inline const QString kAppId = QStringLiteral("Ostrafen.VelkaniBeta");
    // The desktop entry the notifications belong to, as the host names it.
    static inline const QString kDesktopEntry = QStringLiteral(VELKANI_DESKTOP_ENTRY);

    static ToastSettings current();
    // Quiet: a re-post updating an earlier notification, without sound.
    static ToastOptions message(bool quiet);
    // Silent (the app rings itself), urgent and kept until acted on.
    static ToastOptions incomingCall();
    // A tap on the body (no action, or the action equal to the payload)
    // becomes a plain tap; on the incoming-call notification it loses its
    // payload and keeps only id 2001 and its data.
    static NotificationResponse normalize(const NotificationResponse& response);
};

} // namespace velkani
