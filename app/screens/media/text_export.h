#pragma once

// Saving a text as a file into the user's Downloads folder from a screen,
// reporting the result over it.

#include <QQuickItem>
#include <QString>

#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

// Writes the file through the state; then, while `context` is still there,
// "Saved to Downloads" or `failureText` as an error notice.
QCoro::Task<> exportTextToDevice(
    QQuickItem* context, AppState* state, QString fileName, QString text, QString failureText);

} // namespace velkani
