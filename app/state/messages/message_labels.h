#pragma once

// Private labels on messages and the vocabulary of labels in use. A label
// is kept normalised (normalize); the vocabulary lives in the state's
// store-backed values and is refilled from the database when it may have
// lost a label. Main thread only.

#include "app/models/conversation.h"
#include "app/models/message.h"
#include "app/state/common/life_token.h"
#include "app/state/messages/messages_hooks.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace velkani {

class MessageLabels {
public:
    // How long a label may be after normalising, in UTF-16 code units.
    static constexpr qsizetype kMaxLabelLength = 24;

    explicit MessageLabels(const MessageSources& sources);

    // Trimmed, lower case, every run of white space one blank, cut to
    // kMaxLabelLength.
    static QString normalize(const QString& text);
    // The vocabulary in ascending text order.
    static QStringList sorted(const QSet<QString>& vocabulary);

    // Replaces the message's labels by the normalised, non-empty, distinct
    // ones (first occurrence's order), in memory and in the store; logs
    // "msg"/"label_set" and notifies. False for a view-once or deleted
    // message, which keeps its labels. Store errors reach the caller.
    QCoro::Task<bool> setLabels(Conversation conversation, Message message, QStringList labels);
    // Empties the vocabulary and fills it with every label stored messages carry.
    QCoro::Task<> reloadVocabulary();

private:
    const MessageSources& m_sources;
    const LifeToken m_life;
};

} // namespace velkani
