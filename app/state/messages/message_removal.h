#pragma once

// Deleting for both sides, deleting for the peer and editing the user's own
// messages, the album walks these share with the delete for me, and the
// keep-original note of the delete confirmations. Every refusal is silent.
// Main thread only.

#include "app/models/conversation.h"
#include "app/models/message.h"
#include "app/state/common/life_token.h"
#include "app/state/messages/focus_refs.h"
#include "app/state/messages/messages_hooks.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velkani {

class MessageRemoval {
public:
    // `focus` keeps the Focus references of what changes or goes in step.
    MessageRemoval(const MessageSources& sources, FocusRefs& focus);

    // The loaded album members of the message but itself, in album order;
    // none in single-item mode or for a message that is no album tile.
    static QList<Message> albumSiblings(
        const MessageSources& sources, const Conversation& conversation, const Message& message);
    // Mine goes here (file, row, Focus copies) with its album, and
    // "unsend" goes to the chat for each that has a wire id.
    QCoro::Task<> unsend(Conversation conversation, Message message);
    // "unsend" goes for mine and its album; my copies stay.
    QCoro::Task<> deleteForThem(Conversation conversation, Message message);
    // Replaces the text of my text message here, in its Focus copies, at the
    // peer or group and on my other devices.
    QCoro::Task<> editMessage(Conversation conversation, Message message, QString newText);
    // For a read message: the sentence naming the peers who keep the
    // originals of what I send them; none when no one does.
    static std::optional<QString> keepsOriginalNote(
        const MessageSources& sources, const Conversation& conversation, const Message& message);

private:
    // The album members, then the message: each once, walked without a
    // second walk from any member.
    QList<Message> withAlbum(const Conversation& conversation, const Message& message) const;
    QCoro::Task<> unsendOne(Conversation conversation, Message message);

    const MessageSources& m_sources;
    FocusRefs& m_focus;
    const LifeToken m_life;
};

} // namespace velkani
