#pragma once

// What a chat's document offers outside the app: opening it in its default
// program (asking first for a kind that may run something), opening it with
// a program the user picks, and saving a plain copy into Downloads; and the
// saving of several media files in a row. Each honours the sender's choice:
// a document whose sender turned off saving is viewed in the app only.

#include "app/models/message.h"

#include <QList>
#include <QQuickItem>

#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

// Opens the document in its default program; a file not known to be
// harmless asks "Open this file?" over `context` first.
QCoro::Task<> openDocumentAsking(QQuickItem* context, AppState* state, Message message);
// Hands a plain copy to the host's "open with" chooser; when the host takes
// nothing the share panel offers the document instead.
QCoro::Task<> openDocumentWith(QQuickItem* context, AppState* state, Message message);
// A plain copy into Downloads with "Saved to Downloads" or the failure notice.
QCoro::Task<> downloadDocumentToDevice(QQuickItem* context, AppState* state, Message message);
// Saves each message's media into Downloads in order, each with its own
// notice; stops after the current file once `context` is gone.
QCoro::Task<> exportSealedMediaToDevice(QQuickItem* context, AppState* state, QList<Message> messages);

} // namespace velkani
