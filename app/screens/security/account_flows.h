#pragma once

// The flows the account-control screens share. "Not me" blocks one of the
// account's devices and sets a new PIN in one step (the current PIN is
// judged by the relay alone); cancelling a lost report asks the relay
// first without a PIN when the state knows of none; the device actions
// sheet offers removal and, with an account PIN, "Not me". Each ends at
// the first refusal to go on (a dialog cancelled, a sheet dismissed, the
// screen gone) and keeps the PINs typed only in its own locals.

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class QQuickItem;

namespace velkani {

class AppState;

QCoro::Task<> runNotMeFlow(QQuickItem* context, AppState* state, QString deviceId, QString label);

// What one place's cancel-lost flow says, already translated.
struct CancelLostWords {
    QString pinMessage; // above the PIN sheet
    QString done; // the notice once the report is cancelled
    QString doneKind; // that notice's kind
    bool dismissAlert = false; // the security card's notice goes with it
};
// The security card's and the held cover's words.
CancelLostWords alertCancelLostWords();
// True when the report was cancelled.
QCoro::Task<bool> runCancelLostFlow(QQuickItem* context, AppState* state, CancelLostWords words);
// The sheet of actions on another device; returns when the chosen action
// has finished. `remove` is the caller's removal step.
QCoro::Task<> showDeviceActions(
    QQuickItem* context, AppState* state, QString deviceId, QString label, std::function<QCoro::Task<>()> remove);

} // namespace velkani
