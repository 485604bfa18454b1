#pragma once

// Focus collections: local-only chats of filed references and copies, never
// sent anywhere. Creates them and files messages and albums into them; the
// entries are made by FocusEntries and kept in step by FocusRefs. Main
// thread only.

#include "app/models/conversation.h"
#include "app/state/messages/focus_entries.h"
#include "app/state/messages/focus_refs.h"

#include <QList>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class FocusCollections {
public:
    static inline const QString kDefaultName = QStringLiteral("Focus");
    static inline const QString kHandle = QStringLiteral(u"Focus \u00B7 only on this device");

    explicit FocusCollections(const MessageSources& sources);

    // A new Focus at the top of the list, its contact row written; none for
    // a name with the reserved word or before the conversations are loaded.
    QCoro::Task<std::optional<Conversation>> create(QString name);
    // Files the message, or its whole album when it shows as one. False for
    // a deleted, view-once, media-gone or no-forward message, a poll, an
    // unknown Focus, or when neither a reference nor a copy could be made
    // and stored. Filing what the Focus already refers to adds nothing.
    QCoro::Task<bool> add(Message message, QString focusId, FiledFrom from);
    // The album's eligible items under a new album id (none when only one
    // is eligible); true when at least one item was filed or already held.
    QCoro::Task<bool> addAlbum(QList<Message> members, QString focusId, FiledFrom from);

    FocusRefs& refs() { return m_refs; }
    const FocusRefs& refs() const { return m_refs; }

private:
    // Whether the Focus already holds a reference to the entry's source.
    bool holdsSource(const QString& focusId, const Message& ref);
    // Places the entry, writes it (the stored reference keeps an empty
    // text) and shows the source in a reference; false when the write failed,
    // which takes the entry (and a copy's file) away again.
    QCoro::Task<bool> file(QString focusId, Message entry, Message source);

    const MessageSources& m_sources;
    const LifeToken m_life;
    FocusEntries m_entries;
    FocusRefs m_refs;
};

} // namespace velkani
