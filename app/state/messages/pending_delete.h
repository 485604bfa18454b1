#pragma once

// "Delete for me": the message (and its album members) leaves its loaded
// conversation at once and the store 6 s later, when the next delete starts
// or on an explicit commit; until then an undo puts it back. At most one
// delete is pending, in memory only: when the app stops within the window
// the rows are still stored and show again at the next start. Main thread
// only.

#include "app/models/message.h"
#include "app/state/messages/focus_refs.h"
#include "app/state/messages/messages_hooks.h"
#include "app/util/clock.h"

#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace velkani {

class PendingDelete {
public:
    static constexpr std::chrono::milliseconds kUndoWindow { 6000 };

    // `focus` takes the Focus references of what is deleted.
    PendingDelete(const MessageSources& sources, FocusRefs& focus);

    // Commits any earlier pending delete first.
    // Both by value: either may refer into the loaded list this changes.
    void deleteForMe(Conversation conversation, Message message);
    // Makes the pending delete final now: media files (unless shared with a
    // source), rows and Focus copies go. Nothing without one.
    void commit();
    // Puts the pending message back at its old index and its album members
    // where the message order places them; false when nothing was pending.
    bool undo();
    bool pending() const { return m_pending.has_value(); }
    // Local ids of the pending message and its album members.
    QSet<QString> ids() const;

private:
    struct Held {
        QString chatId;
        // Where it stood in the loaded list; -1 when it was not there.
        qsizetype index = -1;
        Message message;
    };

    // Removes the message from the chat's loaded list; its old index, or -1.
    static qsizetype takeOut(QList<Message>& list, const QString& messageId);
    void dispose(const Held& held);
    void endWindow();

    const MessageSources& m_sources;
    FocusRefs& m_focus;
    std::optional<Held> m_pending;
    QList<Held> m_albumMembers;
    std::unique_ptr<ScheduledCall> m_timer;
    std::unique_ptr<ScheduledCall> m_fired;
};

} // namespace velkani
