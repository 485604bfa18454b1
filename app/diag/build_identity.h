#pragma once

// The labels that name this build in the diagnostics export, the about page,
// reviews and support tickets.

#include "app/util/platform_constants.h"

#include <QString>
#include <QStringView>

namespace velkani {

// The running build number (session start, relay upgrade checks).
inline constexpr int kVelkaniBuildNumber = 397;
// The release version.
inline constexpr QStringView kVelkaniVersion = u"1.0.0";
// The version with the build number as build metadata, "1.0.0+397": what
// the relay is told at a join.
QString versionWithBuild();
// The version text of the session file header and the licence page.
inline constexpr QStringView kVelkaniVersionText = u"1.0.0 (build 397)";
inline constexpr QStringView kVelkaniEnv = u"beta";
inline constexpr QStringView kVelkaniRail = u"web";

inline constexpr QStringView kVelkaniBuildLabel = u"1.0.0 :B397";
inline constexpr QStringView kVelkaniPlatformLabel = platform::kPlatformLabel;

// "Velkani " + label + " - " + the platform label.
QString buildLabelFullFor(QStringView label);
// "Velkani 1.0.0 :B397 - Linux"
inline const QString kVelkaniBuildLabelFull = buildLabelFullFor(kVelkaniBuildLabel);

// The source commit id, 12 lower-case hexadecimal digits.
QString buildCommitId();
// The build time in UTC, ISO 8601 to the second with "Z": the source
// commit's time (or SOURCE_DATE_EPOCH), the same for every build of it.
QString buildTime();
// The UI toolkit's short name and version: "Qt", "6.4.2".
QString toolkitName();
QString toolkitVersion();
// The language and its compiler: "C++20 (GCC 12.2.0)".
QString languageRuntime();

// "Velkani <label> · commit <id> · Qt <v> · C++20 (…) · rail web · built <time>"
QString vlkAttestationLine(QStringView label);

} // namespace velkani
