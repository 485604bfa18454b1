#pragma once

// The PIN flows that screens outside the lock screen run: proving the app is
// the user's (by the app PIN or the recovery phrase: this host has no
// biometric check), choosing a new PIN twice and saving it as the account
// PIN, and changing it (prove, then choose). Each checks after every wait
// that its screen is still shown and answers false when it is not.

#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

// True when the user proved ownership.
QCoro::Task<bool> provePinOwner(QQuickItem* context, AppState* state);
// The typed phrase, or none when the sheet was dismissed.
QCoro::Task<std::optional<QString>> askPhrase(QQuickItem* context);
// True when a new PIN was saved.
QCoro::Task<bool> runSetPinFlow(QQuickItem* context, AppState* state, bool replacing = false);
// True when the PIN was changed.
QCoro::Task<bool> runChangePinFlow(QQuickItem* context, AppState* state);

// Whether the screen that began a flow still shows over the same state.
bool stillShown(const QPointer<QQuickItem>& context, const AppState* state);
// A notice of `kind` ("info", "success", "error") with the translated
// `text`, over the window `context` was in; it outlives the sheet it follows.
void flowNotice(const QPointer<QQuickItem>& context, const QString& text, const QString& kind);

// The first sheet's message.
QString setPinMessage();

} // namespace velkani
