#pragma once

// Messages pinned in a chat on this device only: never sent, for every kind
// of chat. A pin is keyed by the message's wire id, or its local id when it
// has none; a chat without pins has no entry. Saved as "velkani.pins", a map
// of chat id to its list of keys. Main thread only.

#include "app/models/conversation.h"
#include "app/state/chats/chats_hooks.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class ChatPins {
public:
    using PinMap = std::map<QString, QSet<QString>>;

    // The map in memory, the store it is saved to and the notice of a change
    // are the sources' (the chats family's, which outlives this).
    explicit ChatPins(const ChatOrganiseSources& sources) : m_sources(sources) { }

    // Pins the message, or unpins it when it was pinned; saves without
    // waiting, logs and notifies.
    void toggle(const Conversation& conversation, const Message& message);
    // Drops every pin of the chat; whether there were any (nothing saved).
    bool dropChat(const QString& chatId);
    // Writes the whole map; fails as the secure store's write does.
    QCoro::Task<> save();

    static QString keyOf(const Message& message);
    // The loaded messages pinned in the chat, in list order.
    static QList<Message> pinnedIn(const PinMap& pins, const Conversation& conversation);
    static bool isPinned(const PinMap& pins, const Conversation& conversation, const Message& message);
    // The text of the first loaded message with that wire id (its one-line
    // preview when it carries media); "Pinned message" when none is loaded.
    static QString preview(const Conversation& conversation, const QString& wireId);
    static QString mapText(const PinMap& pins);

private:
    const ChatOrganiseSources& m_sources;
};

} // namespace velkani
