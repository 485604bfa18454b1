#pragma once

// What every sign-in step gives: the relay account id and its bearer token;
// the optional parts of a challenge login; and the failure of a sign-in
// while a forgotten-PIN reset waits.

#include <QString>

#include <optional>
#include <stdexcept>

namespace velkani {

struct Credentials {
    QString accountId;
    QString token;
};

// The optional parts of a challenge login.
struct LoginOptions {
    std::optional<QString> pinVerifier; // else the stored one
    std::optional<QString> recovery;
    std::optional<QString> reset; // "start" (no verifier is sent) or "complete"
};

// A forgotten-PIN reset was started and is not due yet.
class PinResetPending : public std::runtime_error {
public:
    PinResetPending() : std::runtime_error("pin_reset_pending") { }
};

} // namespace velkani
