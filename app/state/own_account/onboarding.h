#pragma once

// One-tap onboarding of a new installation: the terms, the identity (a
// fresh recovery phrase, or the one an interrupted start left), the
// account's store, the placement in a relay cell by the account directory,
// the registration at the relay, an automatic handle and the onboarding
// flags. Restoring and linking reuse completeOnboarding. Results reach the
// screens through the state's values and relay status; nothing throws to a
// screen. Main thread only.

#include <QPointer>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

class Onboarding {
public:
    // Automatic handles tried before quick start goes on without one.
    static constexpr int kAutoHandleTries = 4;

    explicit Onboarding(AppState& state) : m_state(&state) { }

    // None once onboarding is complete; the sentence when no identity can
    // be kept (a memory-only secure store would lose the phrase at exit).
    QCoro::Task<std::optional<QString>> quickStart();
    QCoro::Task<> generateIdentity();
    QCoro::Task<> registerWithRelay();
    QCoro::Task<> acdPlace();
    QCoro::Task<std::optional<QString>> setHandle(QString text);
    QCoro::Task<> acceptEula();
    QCoro::Task<> completeOnboarding();
    QCoro::Task<> dismissFreshStartNotice();

    static QString memoryOnlySentence();

private:
    QPointer<AppState> m_state;
};

} // namespace velkani
