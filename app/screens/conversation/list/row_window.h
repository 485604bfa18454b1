#pragma once

// RowWindow: which of a conversation's loaded messages the message list
// holds as rows. A long chat keeps a few pages around where the user reads,
// not its whole loaded history: a page older moves the window back and,
// past kMaxMessages, lets its newest page go; a page newer moves it forward
// again until it follows the newest message (live) once more. Its ends are
// message ids with their last positions, so pages put in front and messages
// coming in at the end do not move it; an end whose message left falls
// back to that position. Until a move fixes its start, a live window holds
// the newest kMaxMessages.

#include "app/models/message.h"

#include <QList>
#include <QString>

#include <optional>

namespace velkani {

class RowWindow {
public:
    static constexpr int kPage = 80;
    static constexpr int kMaxMessages = 3 * kPage;

    // Positions in the messages, both ends included; empty when last < first.
    struct Span {
        qsizetype first = 0;
        qsizetype last = -1;
        qsizetype size() const { return last - first + 1; }
    };

    Span span(const QList<Message>& messages) const;
    // The window ends at the newest message and takes new ones in.
    bool live() const { return !m_newest; }
    // Messages loaded before the window's first, and after its last.
    qsizetype olderOutside(const QList<Message>& messages) const { return span(messages).first; }

    // A page older within the loaded messages; false when the window
    // already starts at the first one (the store has to load more).
    bool older(const QList<Message>& messages);
    // A page newer; false when already live.
    bool newer(const QList<Message>& messages);
    // At most kMaxMessages with the message at `at` in the middle.
    void around(const QList<Message>& messages, qsizetype at);
    // Live with the newest kMaxMessages at most; false when nothing changed.
    bool newest(const QList<Message>& messages);

private:
    struct End {
        QString id;
        qsizetype at = 0;
    };
    static qsizetype resolve(const QList<Message>& messages, const End& end);
    static End endAt(const QList<Message>& messages, qsizetype at) { return { messages.at(at).id(), at }; }
    void setEnds(const QList<Message>& messages, qsizetype first, qsizetype last);

    // None: the newest kMaxMessages of a live window.
    std::optional<End> m_oldest;
    // None: to the newest (live).
    std::optional<End> m_newest;
};

} // namespace velkani
