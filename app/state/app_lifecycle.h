#pragma once

// How one account's application state ends or changes and how it follows
// the app between background and foreground: the relay reporting the
// account gone (connecting stops and the fresh-start notice asks before
// anything is erased), the wipe of the identity from this installation,
// adding and switching accounts through the root's restart, the shutdown of
// this account's state, and the pause and resume reactions. Main thread only.

#include <QPointer>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

class AppLifecycle {
public:
    explicit AppLifecycle(AppState& state) : m_state(&state) { }

    // `why` is "me" (the token check) or "handshake" (the check after a
    // refused handshake). Stops connecting and raises the fresh-start
    // notice; nothing is erased until the user confirms (eraseThisDevice).
    // A second report meanwhile is ignored.
    QCoro::Task<> onAccountGone(QString why);
    // The notice's confirmation: wipes this installation and keeps the
    // notice until onboarding completes or it is dismissed.
    QCoro::Task<std::optional<QString>> eraseThisDevice();
    QCoro::Task<> deleteIdentity();
    QCoro::Task<std::optional<QString>> addAccount();
    QCoro::Task<> switchToAccount(QString slot);
    // Idempotent: a second call finds everything stopped.
    QCoro::Task<> shutdown();
    void onAppPaused();
    void onAppResumed();
    void setArmNoSave(bool on);
    bool noSaveArmed() const { return m_armNoSave; }
    QCoro::Task<> savePreAuth();

private:
    // The wipe's reset of the account's settings, sets and maps in memory;
    // `previewSeed` is the new preview key already stored.
    static void forgetAccountData(AppState& s, QString previewSeed);
    static void dropSessionLayer(AppState& s);

    QPointer<AppState> m_state;
    bool m_armNoSave = false;
};

} // namespace velkani
