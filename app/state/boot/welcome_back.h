#pragma once

// The two answers of the welcome-back screen, shown after a reinstall on a
// device that still holds the previous installation's account. Coming back
// asks the operating system's biometric check first, which this host does
// not have, so there it answers the mismatch sentence; past the check the
// phrase stored here restores the account. Starting fresh lowers the gate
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
    // What follows a passed check: the stored phrase restored (a pending PIN
    // reset counts as restored), onboarding completed, the gate lowered and
    // the lock opened; an error sentence with the gate left up, else none.
    static QCoro::Task<std::optional<QString>> bringBack(AppState* state);
    static QCoro::Task<> startFreshInstead(AppState* state);
};

} // namespace velkani
