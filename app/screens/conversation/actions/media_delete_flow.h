#pragma once

// The delete of one media item from a full-screen viewer: a choice between
// the delete options when there is one, the question (always asked), then
// the delete of this item alone, not of the rest of its album.

#include "app/models/message.h"

#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <qcoro/qcorotask.h>

namespace velkani {

// True when the item was deleted; false when the user backed out, its chat
// is not loaded or `context` went meanwhile. `message` is the viewer's copy:
// the loaded message when there is one, else the copy itself is deleted.
QCoro::Task<bool> deleteMediaItem(QPointer<QQuickItem> context, QString contactId, Message message);

} // namespace velkani
