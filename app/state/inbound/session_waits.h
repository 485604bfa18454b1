#pragma once

// Delivered items that could not be opened, held until a session start from
// their sender opens. A new contact's first item starts the session and the
// next may overtake it (it can travel over another socket to the relay);
// left unacknowledged, the relay would hand such an item out again only at
// the next join. Held here, it is tried again as soon as that start is
// opened. Its acknowledgement stays open meanwhile, so the relay still keeps
// it, and every try counts against its poison limit as any other. The
// session repairs after such a failure wait kStartWaitMs for the start, as
// they would retire the session it sets up; once a start came and the item
// still fails, they run at once. Up to kCap wait; the oldest
// beyond that waits for the next join instead. Main thread only.

#include "app/state/common/life_token.h"
#include "app/util/json.h"

#include <QHash>
#include <QString>

#include <deque>
#include <vector>

namespace velkani {

class SessionWaits {
public:
    static constexpr size_t kCap = 200;
    // How long the repairs after a held item's failure wait for a start from
    // its sender: they retire the session such a start sets up.
    static constexpr int kStartWaitMs = 3000;

    // The session starts opened from the sender so far in this run.
    quint64 startsFrom(const QString& sender) const { return m_starts.value(sender, 0); }
    void noteStart(const QString& sender) { ++m_starts[sender]; }

    // Holds one relay message map that failed to open after `startsBefore`
    // starts from its sender; a new hold of the same relay id replaces it.
    void hold(const QString& relayId, const QString& sender, Json data, quint64 startsBefore);
    // Whether the held item's sender had a start opened while it was being
    // opened: a start the item may have needed, that found it not yet held.
    bool missedStart(const QString& relayId) const;
    // The sender of a held item; empty when none is held by that id.
    QString senderOf(const QString& relayId) const;
    // Takes the sender's held items, in the order they were held; each is
    // marked as tried after a start.
    std::vector<Json> take(const QString& sender);
    // Whether the item was taken to be tried again after a start from its
    // sender: if it still fails, that start did not set up what it needs, and
    // its repairs need not wait for another.
    bool triedAfterStart(const QString& relayId) const;
    size_t held() const { return m_held.size(); }
    // Ends with the waits, which go with the receiving side they belong to.
    LifeToken::Watch watch() const { return m_life.watch(); }

private:
    struct Held {
        QString relayId;
        QString sender;
        Json data;
        quint64 startsBefore = 0;
    };
    const Held* find(const QString& relayId) const;

    std::deque<Held> m_held;
    // The relay ids taken by take, oldest first, at most kCap.
    std::deque<QString> m_tried;
    QHash<QString, quint64> m_starts;
    LifeToken m_life;
};

} // namespace velkani
