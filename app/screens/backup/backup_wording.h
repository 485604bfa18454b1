#pragma once

// The wording the backup and restore screens share: when a backup was or
// will be made, the icon of a place's kind and the size of a backup.

#include <QDateTime>
#include <QString>

#include <optional>

namespace velkani {

// "never", "just now", "<m> min ago", "today HH:MM", "tomorrow HH:MM",
// "yesterday HH:MM" or "<day> <Mon> HH:MM" (local time, no year), measured
// from `now`.
QString backupWhen(const std::optional<QDateTime>& time, const QDateTime& now);
// The same measured from the app clock's local time.
QString backupWhen(const std::optional<QDateTime>& time);
// From milliseconds since the epoch; none or below 1 reads as never.
QString backupWhenMs(std::optional<qint64> ms);

// A kit icon and the style its design names ("outlined" or "rounded").
struct PlaceIcon {
    QString name;
    QString style;

    bool operator==(const PlaceIcon&) const = default;
};
// The icon of a backup place's kind; the backup icon for any unknown kind.
PlaceIcon placeIcon(const QString& kind);

// The one byte-size wording of the screens: empty below 1, KB with no
// decimals below 1 MiB, MB with one below 1 GiB, then GB with two.
QString bytesLabel(qint64 bytes);

} // namespace velkani
