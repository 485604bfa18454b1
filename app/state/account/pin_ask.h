#pragma once

// A request of the application state for the account PIN and its answer.
// The state never shows pages itself: it hands a `PinAsk` to the PIN asker
// that the app widget installs, and awaits one `PinAnswer`.

#include <QString>

#include <optional>
#include <variant>

namespace velkani {

enum class PinAskKind { choose, confirm, restore };

struct PinAsk {
    PinAskKind kind = PinAskKind::confirm;
    // The sentence shown above the pad, e.g. why the last try failed.
    std::optional<QString> message;
    std::optional<int> triesLeft;
    // Milliseconds since the epoch until which no PIN may be tried.
    std::optional<qint64> lockedUntilMs;
};

struct PinTyped {
    QString pin;
    bool operator==(const PinTyped&) const = default;
};
struct PinCancelled {
    bool operator==(const PinCancelled&) const = default;
};
struct PinForgot {
    bool operator==(const PinForgot&) const = default;
};
struct PinForgotPasskey {
    bool operator==(const PinForgotPasskey&) const = default;
};
using PinAnswer = std::variant<PinTyped, PinCancelled, PinForgot, PinForgotPasskey>;

} // namespace velkani
