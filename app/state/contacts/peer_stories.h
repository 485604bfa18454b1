#pragma once

// What a peer's story controls change: "story_del" takes back the peer's own
// story; "story_view", "story_react" and "story_reply" mark one of my stories
// as seen, reacted to or answered by the peer's display name (a second
// person of the same name replaces the first one's reaction). In memory
// first, then in the store while it is open. Main thread only.

#include "app/models/story_item.h"
#include "app/util/json.h"

#include <QString>

#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class MessageStore;

struct PeerStoriesHooks {
    // The loaded stories.
    std::function<std::vector<StoryItem>&()> stories;
    // Null while no database is open.
    std::function<MessageStore*()> store;
    std::function<void()> notify;
};

class PeerStories {
public:
    // Reactions longer than this (UTF-16 code units) are ignored.
    static constexpr qsizetype kMaxReactionLength = 8;

    explicit PeerStories(PeerStoriesHooks hooks);

    QCoro::Task<> retracted(QString peer, Json ctl);
    // `name` is how the user knows the peer.
    QCoro::Task<> answered(QString peer, QString name, QString op, Json ctl);

private:
    PeerStoriesHooks m_hooks;
};

} // namespace velkani
