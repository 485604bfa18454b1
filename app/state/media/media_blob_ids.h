#pragma once

// Blob ids that come from a peer go into file names and URL paths: they are
// checked before either is built. An id is a name of 1 to 64 characters of
// A-Z a-z 0-9 "_" "~" "-", optionally followed by "." and a capability that
// stays one path segment (A-Z a-z 0-9 "_" "~" "-" "." only).

#include <QString>

namespace velkani::media_blob_ids {

constexpr qsizetype kMaxNameLength = 64;
constexpr qsizetype kMaxCapabilityLength = 256;

bool valid(const QString& blobId);

} // namespace velkani::media_blob_ids
