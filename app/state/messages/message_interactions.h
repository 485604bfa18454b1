#pragma once

// Small operations that change one message in place and tell the other
// side: a reaction (one per one-to-one message, one per member in a group),
// a payment request marked paid, and a view-once item burnt after it was
// seen; polls are PollActions'. Also whether a message may be copied and the
// reveal time of view-once items. Every refusal is silent. Main thread only.

#include "app/models/conversation.h"
#include "app/state/common/life_token.h"
#include "app/state/messages/messages_hooks.h"
#include "app/state/messages/poll_actions.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MessageInteractions {
public:
    static constexpr qint64 kMaxRevealSec = 3600;

    MessageInteractions(const MessageSources& sources, const InteractionSources& more)
        : m_sources(sources), m_more(more), m_polls(sources, more)
    {
    }

    void react(const Conversation& conversation, const Message& message, const QString& emoji);
    void markPaid(const Conversation& conversation, const Message& message);
    void burnViewOnce(const Conversation& conversation, const Message& message);
    static bool canCopy(const Message& message);
    QCoro::Task<> setViewOnceRevealSec(qint64 seconds);

    PollActions& polls() { return m_polls; }

private:
    // The one-to-one reaction, or my entry of a group message's reactions;
    // false when nothing changed.
    void reactOneToOne(const QString& conversationId, Message& message, std::optional<QString> emoji);
    bool reactInGroup(const Conversation& conversation, Message& message, std::optional<QString> emoji);

    const MessageSources& m_sources;
    const InteractionSources& m_more;
    const LifeToken m_life;
    PollActions m_polls;
};

// What one operation changes, looked up once and used before any wait: the
// state's copy of the message when its chat is loaded, else the screen's
// copy, and the chat as the state holds it, else as the screen gave it.
class MessageInPlace {
public:
    MessageInPlace(const MessageSources& sources, const Conversation& conversation, const Message& message);
    Message& message() { return m_loaded ? *m_loaded : *m_copy; }
    const Conversation& chat() const { return m_chat ? *m_chat : m_given; }
    const QString& chatId() const { return chat().contact().id(); }

private:
    Message* m_loaded;
    const Conversation* m_chat;
    const Conversation& m_given;
    std::optional<Message> m_copy;
};

} // namespace velkani
