#pragma once

// The chat list computed from scratch: name match, filter, counts, content
// hits, sections, the stable order of the main section and the row accents,
// flattened into the list items the page draws. Pure: reads the state, keeps
// nothing.

#include "app/models/message.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace velkani {

class AppState;

// One chat's matches inside message texts: the message shown and how many
// of the search's pairs were of that chat.
struct ContentHit {
    QString conversationId;
    Message message;
    int count = 0;
};

// Groups a search answer (newest first) by conversation in order of first
// appearance; each keeps the message of its last pair and its pair count.
QList<ContentHit> groupContentHits(const QList<std::pair<QString, Message>>& answer);

struct ChatListFilters {
    int quick = 0;
    bool focusMode = false;
    // Empty for none, a circle id, or the all-circles sentinel.
    QString circle;
};

struct ChatListItem {
    QString kind;
    QString contactId;
    QColor accent;
    bool archived = false;
    bool blocked = false;
    bool showCircle = false;
    QString hitText;
    int hitCount = 0;
    QStringList ids;
    bool searchingEmpty = false;
    int sectionCount = 0;

    bool operator==(const ChatListItem&) const = default;
};

struct CircleCapsule {
    QString id;
    QString name;
    int count = 0;

    bool operator==(const CircleCapsule&) const = default;
};

struct ChatListPage {
    std::vector<ChatListItem> items;
    std::array<int, 4> quickCounts {};
    std::vector<CircleCapsule> capsules;
    int circleTotal = 0;
    int focusCount = 0;
    QString mainIcon;
    QString mainTitle;
    int mainCount = 0;
    int mainUnread = 0;
    bool searching = false;

    bool operator==(const ChatListPage&) const = default;
};

QString allCirclesFilter();

// The quick filters' View menu labels (English, translated by the page) and
// icon names, by index 0-3.
const std::array<QString, 4>& quickFilterLabels();
const std::array<QString, 4>& quickFilterIcons();

// The later of the chat's last arrival and listing time; 0 with neither.
qint64 chatSortTime(const std::optional<qint64>& lastArrival, const std::optional<qint64>& listedAt);

// Whether a circle id filter names a circle the state no longer has; the
// caller sets the filter back to none before computing.
bool circleFilterGone(const AppState& state, const QString& circleFilter);

ChatListPage computeChatListPage(
    const AppState& state, const ChatListFilters& filters, const QString& searchText, const QList<ContentHit>& hits);

} // namespace velkani
