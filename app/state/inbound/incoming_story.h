#pragma once

// A peer's story (Flash) as it arrives: kept once by its id in the loaded
// story list and the stories table, with its own expiry or a day from now;
// one already expired is dropped, and so is one whose ids could reach
// file names or relay URLs unchecked. No receipt, unread count or notification.

#include "app/models/story_item.h"
#include "app/util/json.h"

#include <QString>

#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class MessageStore;

// What an arriving story is kept in.
struct IncomingStorySources {
    // The loaded story list.
    std::function<std::vector<StoryItem>&()> stories;
    // The message database, whose stories table keeps it.
    std::function<MessageStore&()> messageStore;
    // Tells the state's listeners that the story list changed.
    std::function<void()> notify;
};

class IncomingStory {
public:
    static constexpr qint64 kDefaultLifetimeMs = 86400000;

    explicit IncomingStory(IncomingStorySources sources) : m_sources(std::move(sources)) { }

    // Refuses, before anything is stored, an item whose id is not 16
    // lower-case hexadecimal digits or whose blob id is not a blob id.
    QCoro::Task<> handle(QString from, Json story);

private:
    IncomingStorySources m_sources;
};

} // namespace velkani
