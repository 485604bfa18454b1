/*
 * Turns a delivery snapshot into the rows of the health card and opens the settings page behind a
 * tapped row. The rows are built once, from the check made in the constructor, and stay as they
 * are for the life of the controller; `open` makes a new check of its own. Each fact has three
 * states, on, off and unknown, and unknown is never shown as a plain off.
 */
#include "app/screens/settings/delivery_health_card.h"

#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/platform/delivery_health.h"
#include "app/util/platform_constants.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// An empty `on` gives `known` false and `on` false, so `on` means something only when `known` is
// true.
QVariantMap healthRow(
    const QString& key, const QString& title, const QString& subtitle, std::optional<bool> on, bool tappable)
{
    return { { u"key"_s, key }, { u"title"_s, title }, { u"subtitle"_s, subtitle }, { u"known"_s, on.has_value() },
        { u"on"_s, on.value_or(false) }, { u"tappable"_s, tappable } };
}

// Goes from the widest cause to the narrowest: state unknown, the whole app off, one channel
// muted, then all on. A muted channel is therefore named only when the app's notifications are on.
QString notificationsSubtitle(const DeliverySnapshot& snapshot)
{
    if (!snapshot.notif)
        return platform::kNotificationSettingsSentence.toString();
    if (!*snapshot.notif)
        return u"Off for Velkani on this PC. Nothing pops up; new messages wait until you open Velkani. Tap to turn "
               u"them on."_s;
    const std::optional<QString> muted = snapshot.mutedChannel();
    if (!muted)
        return u"On. Messages and calls can show up while Velkani is closed."_s;
    if (*muted == DeliveryHealth::messageChannel())
        return u"Message notifications are switched off. Tap to turn them on."_s;
    // Any muted channel other than the message channel is described as the call channel.
    return u"Call notifications are switched off, so a call cannot ring. Tap to turn them on."_s;
}

} // namespace

DeliveryHealthCardController::DeliveryHealthCardController(QObject* parent)
    : QObject(parent), m_rows(rowsFor(DeliveryHealth::check()))
{
}

QVariantList DeliveryHealthCardController::rowsFor(const DeliverySnapshot& snapshot)
{
    // Stays empty when the snapshot does not know. One muted channel is enough to show the row as
    // off, in line with its subtitle.
    std::optional<bool> notifications;
    if (snapshot.notif)
        notifications = *snapshot.notif && !snapshot.mutedChannel();
    std::optional<bool> background;
    // Any known value other than "available" counts as off.
    if (snapshot.bar)
        background = *snapshot.bar == u"available";
    QVariantList rows {
        healthRow(u"notifications"_s, u"Notifications"_s, notificationsSubtitle(snapshot), notifications, true),
        healthRow(u"background"_s, u"Runs in the notification area"_s,
            u"Closing the window keeps Velkani running beside the clock, so messages and calls reach this PC until "
            u"you choose Quit from its icon."_s,
            background, false),
    };
    // The row is left out when the state is unknown. Allowed gives a row that is on and cannot be
    // tapped; not allowed gives one that is off and can be.
    if (snapshot.fsi)
        rows.append(healthRow(u"fsi"_s, u"Full-screen calls"_s,
            *snapshot.fsi ? u"Allowed. A call rings over the lock screen like a phone call."_s
                          : tx(u"Not allowed on this "_s) + tx(u"device"_s)
                    + tx(u", so a call shows only as a notification. Tap to allow full-screen notifications."_s),
            snapshot.fsi, !*snapshot.fsi));
    return rows;
}

bool DeliveryHealthCardController::open(const QString& key)
{
    const DeliverySnapshot snapshot = DeliveryHealth::check();
    // Only "fsi" has its own page; any other key leads to the notification settings, at the muted
    // channel if there is one and otherwise at the message channel.
    const bool opened = key == u"fsi"
        ? DeliveryHealth::openFullScreenIntentSettings()
        : DeliveryHealth::openNotificationSettings(snapshot.mutedChannel().value_or(DeliveryHealth::messageChannel()));
    if (!opened)
        EventLog::instance().log(u"ui"_s, u"delivery_settings_none"_s, Json { { "row", key.toStdString() } });
    return opened;
}

} // namespace velkani
