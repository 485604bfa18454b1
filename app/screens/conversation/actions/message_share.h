#pragma once

// Handing one message, or the picked rows, to the share sheet. Kinds without
// a file go as a short text (a location as a map search link, a poll as its
// question and options); files go as temporary decrypted copies that are
// disposed of once the sheet is done, on every path.

#include "app/models/conversation.h"
#include "app/models/message.h"

#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

bool canShareMessage(AppState& state, const Message& message);
// The text a message shares as; none for kinds that share a file or nothing.
std::optional<QString> shareTextOf(const Message& message);
// Completes once the sheet has returned and the temporary copy is gone.
// A face reaction goes as its drawn picture when its pack is installed,
// and says its pack is not on this device otherwise.
QCoro::Task<> shareMessage(QPointer<QQuickItem> context, AppState* state, Conversation conversation, Message message);
// The texts joined by a blank line and the media as temporary copies, all
// disposed of when the sheet returns or a copy fails.
QCoro::Task<> shareTextsAndMedia(
    QPointer<QQuickItem> context, AppState* state, QStringList texts, QList<Message> media);

} // namespace velkani
