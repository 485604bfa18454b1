#pragma once

// Whether notifications and ringing calls can reach the user, the texts that
// ask the user to fix a blocker, and the settings that fix it. Phone hosts
// measure it; this host has nothing to read and nothing to fix.

#include "app/diag/wake_health.h"
#include "app/util/json.h"

#include <QMap>
#include <QString>

#include <optional>

namespace velkani {

// One reading of delivery health (immutable); none where unknown.
struct DeliverySnapshot {
    std::optional<bool> notif; // notifications allowed
    QMap<QString, int> channels; // importance per notification channel
    std::optional<WakeStatus> wake;
    std::optional<bool> fsi; // full-screen calls over the lock screen allowed
    std::optional<QString> bar; // background activity; "available" allows it
    std::optional<QString> login; // start at login; "enabled" allows it
    std::optional<int> ringImp; // importance of the ringing channel
    Json dnd; // do-not-disturb state; null when unknown
    std::optional<bool> dndb; // do-not-disturb blocks calls
    std::optional<QString> oem; // vendor whose own switches may block calls
    std::optional<bool> oemOk; // the vendor's switches are known to be on

    // The first of the message, ringing and call channels muted to 0.
    std::optional<QString> mutedChannel() const;
    // The first reason a call cannot ring through: "notif", "channel",
    // "fsi", "oem" or "dnd".
    std::optional<QString> ringBlocker() const;
    std::optional<bool> backgroundOk() const;
    bool notificationsOff() const;
    // "notif", "muted", "bg", "fsi" always; the other fields when known.
    Json toLog() const;
};

// What the user is asked when a blocker stops calls.
struct RingAsk {
    QString title;
    QString body;
    QString button;

    bool operator==(const RingAsk&) const = default;
};

class DeliveryHealth {
public:
    static inline const QString kRingChannel = QStringLiteral("velkani_ring_v3");
    static inline const QString kCallsChannel = QStringLiteral("velkani_calls");

    // The empty snapshot on this host.
    static DeliverySnapshot check() { return {}; }
    // The message channel for the current notification sound.
    static QString messageChannel();
    // This desktop has no notification settings page to link to: false.
    static bool openNotificationSettings(const QString& channelId);
    static bool openFullScreenIntentSettings() { return false; }
    static bool startCallService() { return false; }
    // Opens the settings that fix `blocker`; false when nothing opened.
    static bool openRingFix(const QString& blocker);
    // The translated texts for `blocker`; none for an unknown blocker.
    static std::optional<RingAsk> ringAsk(const QString& blocker, const QString& vendor);
};

} // namespace velkani
