#pragma once

// The two answers of the welcome-back screen, shown after a reinstall on a
// device that still holds the previous installation's account: coming back
// needs the operating system's biometric check, which this host does not
// have, so it answers the mismatch sentence; starting fresh lowers the gate
// and deletes the identity still stored here.

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

class WelcomeBack {
public:
    WelcomeBack() = delete;

    // An error sentence, none on success.
    static QCoro::Task<std::optional<QString>> recoverOnThisDevice(AppState* state);
    static QCoro::Task<> startFreshInstead(AppState* state);
};

} // namespace velkani
