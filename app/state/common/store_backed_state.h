#pragma once

// What the store opening loads into the state besides the inbox: the call
// log, stories, disappearing timers, scheduled sends and the duress view,
// with the version of a database written by a newer build.

#include "app/models/call_log_entry.h"
#include "app/models/story_item.h"
#include "app/util/json.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace velkani {

struct StoreBackedState {
    std::optional<int> futureDbVersion;
    // Every stored call, in database order.
    std::vector<CallLogEntry> callLog;
    bool desktopListHidden = false;
    // Ms; calls after it count as unseen.
    qint64 callsSeenAt = 0;
    // The stored stories left after the expired ones are purged.
    std::vector<StoryItem> stories;
    // Chat id to message lifetime in seconds.
    std::map<QString, qint64> disappearing;
    // Each a JSON map, in stored order.
    std::vector<Json> scheduledSends;
    QSet<QString> labelVocabulary;
    // Chats the duress session shows, and its contact ("" when none).
    QStringList duressVisible;
    QString duressContact;
};

} // namespace velkani
