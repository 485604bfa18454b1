#pragma once

// Makes this copy of the program the desktop's handler of "velkani:" links:
// a desktop entry "velkani.desktop" in the user's applications folder and
// the scheme's default in the user's mimeapps.list. Rewritten at each start
// of a copy that is not packaged, so it follows the program when moved. A
// packaged copy (installed by the system, or in a sandbox) brings its own
// entry and writes nothing.

#include "channels/c_messenger.h"

#include <QString>

namespace velkani::host {

inline constexpr char kDesktopEntryName[] = VELKANI_DESKTOP_ENTRY ".desktop";
inline constexpr char kLinkMimeType[] = "x-scheme-handler/velkani";

// Whether the program at `executable` came with the system or runs in a
// sandbox, and so has its desktop entry already.
bool isPackagedCopy(const QString& executable);

// The desktop entry for the program at `executable`.
QString desktopEntryText(const QString& executable);

// Writes the entry and the default for the program at `executable` unless
// it is a packaged copy; failures are ignored (links then do not start it).
void registerAppLinks(const QString& executable);

} // namespace velkani::host
