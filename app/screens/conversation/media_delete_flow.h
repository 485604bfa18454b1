#pragma once

// The delete of one media item from a full-screen viewer: a choice between
// the delete options when there is one, the question (always asked), then
// the delete of this item alone, not of the rest of its album.

#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <qcoro/qcorotask.h>

namespace velkani {

// True when the item was deleted; false when the user backed out, the
// message is not loaded or `context` went meanwhile.
QCoro::Task<bool> deleteMediaItem(QPointer<QQuickItem> context, QString contactId, QString messageId);

} // namespace velkani
