#pragma once

// How stored settings turn into values when they are absent or odd.

#include <QString>

#include <optional>

namespace velkani {

class SettingDefaults {
public:
    // A boolean stored as "1"/"0". With `defaultValue` true only the exact
    // text "0" is false (absent and anything else are true); with
    // `defaultValue` false only the exact text "1" is true.
    static bool flag(const std::optional<QString>& raw, bool defaultValue);
};

} // namespace velkani
