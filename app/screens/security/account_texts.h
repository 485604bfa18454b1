#pragma once

// The wording the account-control screens share: times as the user reads
// them, a device's joined and last-seen times, the buttons a security
// notice offers and the notice after a lost report. Pure functions, so the
// tables are tested on their own.

#include "app/util/json.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>

#include <optional>

namespace velkani {

// A relay time text (ISO 8601); none when absent or unreadable.
std::optional<QDateTime> relayTime(const Json& value);
// "d/M/yyyy HH:mm" in local time; empty for none.
QString _when(const std::optional<QDateTime>& time);
// "Joined …", "last seen …" joined with " · ", from a device entry's
// "added_at" and "last_seen_at"; empty with neither.
QString deviceTimes(const Json& device);

// One button of the security alert card.
struct AlertButton {
    QString key; // "dismiss", "not_me", "cancel_reset", "cancel_report", "keep_closed", "devices"
    QString label;
    bool danger = false;
    bool operator==(const AlertButton&) const = default;
};
// The card's buttons for `notice`; `oldBackupsHeld` while the backups from
// before a reset are still due to open again.
QList<AlertButton> alertButtons(const Json& notice, bool oldBackupsHeld);
// The label "Not me" names: the notice's label, else "that device".
QString noticeDeviceLabel(const Json& notice);
// The device id of a device notice, when it is a text.
std::optional<QString> noticeDeviceId(const Json& notice);

// The notice after reporting the other devices lost; none: the report failed.
QString lostReportNotice(const std::optional<int>& reported, const QString& lane);

} // namespace velkani
