#pragma once

// Battery and thermal state, which only phone hosts report.

#include "app/util/json.h"

#include <QString>

#include <optional>

namespace velkani {

class PowerInfo {
public:
    // None on this host.
    static std::optional<Json> read() { return std::nullopt; }
    // "Not available on this device" for none; otherwise the known parts
    // joined with " · ": level %, charging, power saver, thermal state, °C.
    static QString summary(const std::optional<Json>& reading);
};

} // namespace velkani
