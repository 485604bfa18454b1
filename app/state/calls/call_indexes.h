#pragma once

// What the recording, transcript and call-note indexes share: the JSON text
// their settings hold, and the file names their keys may be.

#include "app/util/json.h"

#include <QString>

#include <map>

namespace velkani {

// The index as one JSON object in key order.
QString indexText(const std::map<QString, Json>& index);
// A file name of a folder of the store: no separators, nothing hidden.
bool plainIndexName(const QString& name);

} // namespace velkani
