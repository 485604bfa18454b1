#pragma once

// The settings screen's wording that depends on the state: the header's
// initials and status line, the doors' subtitles and the Account and
// Privacy hubs' subtitles. Pure functions, so the tables are tested alone.

#include <QString>
#include <QStringList>

#include <optional>

namespace velkani {

// The first character of the trimmed handle, upper-cased; the product
// word's initial when the handle is unset or blank.
QString selfInitials(const std::optional<QString>& handle);
// The status as the header shows it: trimmed, none when blank or unset.
std::optional<QString> headerStatus(const std::optional<QString>& status);
// The account id, or "velkani:—" while there is none.
QString shownAccountId(const std::optional<QString>& accountId);

QString accountDoorSubtitle(bool phrasePending);
QString aboutDoorSubtitle(std::optional<int> readyBuild);

// "<n> of <limit> device slots used", or the "Up to" form with no device listed.
QString linkedDevicesSubtitle(int listed, int limit);
// For the accounts remembered on this installation.
QString logOutSubtitle(int rememberedAccounts);
QString presenceSubtitle(bool sharePresence);
QString lastSeenSubtitle(bool sharePresence, bool shareLastSeen);
// The findability row's subtitle for the own discoverable numbers.
QString findabilitySubtitle(const QStringList& numbers);

} // namespace velkani
