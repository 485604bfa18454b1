#pragma once

// Circles: named groupings of chats that exist on this device only. A chat
// belongs to at most one circle. The circles and the assignments (chat id to
// circle id) are the state's stored collections, saved under
// "velkani.circles" and "velkani.circle_of". A bad name or an unknown circle
// changes nothing and logs nothing: the screens word their own refusals.
// Main thread only.

#include "app/models/circle_def.h"
#include "app/models/conversation.h"
#include "app/state/chats/chats_hooks.h"
#include "app/state/common/life_token.h"
#include "app/state/common/stored_collections.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class Circles {
public:
    // `sources` and `life` are the chats family's, which outlives this.
    Circles(const ChatOrganiseSources& sources, const LifeToken& life) : m_sources(sources), m_life(life) { }

    // Writes the circles, then the assignments.
    QCoro::Task<> persist();
    // The first circle in id order whose trimmed, lower-cased name is the
    // given one's.
    static std::optional<CircleDef> named(const StoredCollections& collections, const QString& name);
    // The conversations assigned to the circle, in their order.
    static QList<Conversation> members(
        const StoredCollections& collections, const QString& circleId, const QList<Conversation>& conversations);
    // By lower-cased name in plain text order.
    static QList<CircleDef> sorted(const StoredCollections& collections);
    // The circle the chat is assigned to, when that circle exists.
    static std::optional<CircleDef> forContact(const StoredCollections& collections, const QString& contactId);

    // None for an empty or taken name, or one with the reserved word.
    QCoro::Task<std::optional<CircleDef>> create(QString name);
    // Stores the circle under its id, replacing one of that id.
    QCoro::Task<CircleDef> upsert(CircleDef circle);
    // Only to a non-empty trimmed name that differs from the current one and
    // holds no reserved word; another circle of that name is no obstacle.
    QCoro::Task<> rename(QString circleId, QString name);
    // None clears the chat's assignment; an existing circle takes the chat
    // from any other.
    QCoro::Task<> assign(QString chatId, std::optional<QString> circleId);
    // Exactly the given chats in the circle, taken from any other circle.
    QCoro::Task<> setMembers(QString circleId, QSet<QString> chatIds);
    // The circle and its assignments.
    QCoro::Task<> remove(QString circleId);

private:
    // "c" and the current time in microseconds, moved on by one microsecond
    // while a circle holds that id already.
    QString newId() const;
    // Persists, then logs ui/<action> with `data` and notifies.
    QCoro::Task<> saved(QString action, Json data);

    const ChatOrganiseSources& m_sources;
    const LifeToken& m_life;
};

} // namespace velkani
