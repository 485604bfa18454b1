#pragma once

// A peer's one-to-one operations on one message, named by its wire id in
// "target": unsend, react, edit, late link card, live-location update and
// end, and the payment mark. Unsend, edit, "locup" and "locend" change only
// what the peer wrote, loaded or stored; a reaction lands on either side's
// message. Unsend and edit of a message the user has seen are refused while
// the user keeps this peer's originals. A target that is not loaded is
// changed in the database. Never throws. Main thread only.

#include "app/state/inbound/stored_control_effects.h"
#include "app/util/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace velkani {

class PeerMessageOps {
public:
    explicit PeerMessageOps(StoredControlEffects& effects);

    QCoro::Task<> apply(QString peer, QString conversationId, Json ctl);

private:
    // Each works on the loaded message of `target` and answers whether the
    // screens are to be told.
    QCoro::Task<bool> unsend(QString conversationId, Message m, Json ctl);
    QCoro::Task<bool> edit(QString conversationId, QString target, Json ctl);
    QCoro::Task<bool> react(QString conversationId, QString target, Json ctl);
    QCoro::Task<bool> lateCard(QString conversationId, QString target, Json ctl);
    QCoro::Task<bool> moveLocation(QString conversationId, QString target, QString op, Json ctl);
    QCoro::Task<bool> markPaid(QString conversationId, QString target);
    Message* loaded(const QString& conversationId, const QString& target) const;

    StoredControlEffects& m_effects;
};

} // namespace velkani
