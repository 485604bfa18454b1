#pragma once

// What the chat list reads of the state: the conversations it lists,
// avatars, the Echo activity, my live stories and whether the
// recovery-phrase nudge is due. Reads only.

#include "app/models/conversation.h"
#include "app/models/message.h"
#include "app/models/story_item.h"
#include "app/state/chats/chats_hooks.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace velkani {

class ChatListFacts {
public:
    // After the phrase became pending, the nudge waits this long.
    static constexpr qint64 kPhraseNudgeAfterMs = 86'400'000;

    explicit ChatListFacts(const ChatsHooks& hooks) : m_hooks(hooks) { }

    // The loaded conversations but Focus collections and Echo groups, in
    // list order; empty before they are loaded.
    QList<Conversation> chatConversations() const;
    std::optional<QString> peerAvatarPathFor(const std::optional<QString>& accountId) const;
    // Unread items over the private Echo conversations (this build has no
    // public Echoes to add).
    int echoActivity() const;
    std::vector<StoryItem> myStories() const;
    bool showPhraseNudge() const;

    static bool listsAsChat(const Conversation& conversation);

private:
    const ChatsHooks& m_hooks;
};

} // namespace velkani
