#pragma once

// Copies a secret (a recovery code, a code key, a recovery piece) to the
// clipboard marked for clipboard managers as one they must not keep, and
// clears the clipboard a minute later while it still holds that secret.
// Main thread only.

#include <QString>

#include <chrono>

namespace velkani {

class SecretClipboard {
public:
    static constexpr std::chrono::seconds kClearAfter { 60 };

    SecretClipboard() = delete;

    static void copy(const QString& text);
};

} // namespace velkani
