#pragma once

// Ids that come from other members and end up in file names and relay URLs:
// a group id is 1 to 64 of A-Z, a-z, 0-9, "_" and "-"; a blob id the same
// with "~" allowed too, optionally followed by "." and a capability that
// stays one path segment; a story id 16 lower-case hexadecimal digits.

#include <QStringView>

namespace velkani {

bool isValidGroupId(QStringView id);
bool isValidBlobId(QStringView id);
bool isValidStoryId(QStringView id);

} // namespace velkani
