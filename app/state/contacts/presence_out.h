#pragma once

// Presence announcements to one contact as a "pres" control: online only to
// a contact who may see the user's online status (and remembered), offline
// only to those told online unless forced. "at" goes with an online one
// always, with an offline one only when last seen is shared. Nothing goes
// to a blocked account. Main thread only.

#include "app/models/conversation.h"
#include "app/util/json.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

struct PresenceOutPorts {
    std::function<bool(const QString& account)> blocked;
    std::function<bool()> hasChannel;
    // The contact's connected conversation, when there is one.
    std::function<std::optional<Conversation>(const QString& account)> connected;
    std::function<bool(const QString& account)> sharesOnlineWith;
    std::function<bool(const QString& account)> sharesLastSeenWith;
    std::function<QCoro::Task<>(Conversation to, Json ctl, bool ephemeral)> sendControl;
};

class PresenceOut {
public:
    explicit PresenceOut(PresenceOutPorts ports);

    void announce(const QString& account, bool online, bool force = false);
    // The contacts told online and not yet offline.
    const QSet<QString>& toldOnline() const { return m_toldOnline; }
    // The contact's chat went: the next announcement starts afresh.
    void forget(const QString& account) { m_toldOnline.remove(account); }
    void clear() { m_toldOnline.clear(); }

private:
    PresenceOutPorts m_ports;
    QSet<QString> m_toldOnline;
};

} // namespace velkani
