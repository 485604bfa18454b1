#pragma once

// The fixed product texts of the backup places: names of services and
// folders that titles, details and failures show.

#include <QStringView>

namespace velkani::BackupTexts {

// The maker's cloud backup service.
inline constexpr QStringView kCloudName = u"Velkani Cloud";
inline constexpr QStringView kICloudName = u"iCloud Drive";
inline constexpr QStringView kDriveName = u"Google Drive";
// The folder the Google Drive destination keeps its files in, and the one
// SFTP and FTP places use when none is set.
inline constexpr QStringView kBackupsFolder = u"Velkani Backups";
inline constexpr QStringView kICloudPath = u"Files \u2192 iCloud Drive \u2192 Velkani";

} // namespace velkani::BackupTexts
