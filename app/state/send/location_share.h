#pragma once

// Sharing where the user is: a location message sent once, or a live share
// that sends the current position every 25 s as a "locup" control until its
// end time, when it ends itself ("locend", its text marked ended with the
// end time 1); the user can end it earlier. Every send to a peer goes
// through the per-device fan-out, and the message turns sent only once the
// relay answered for its items. Running shares are held in memory only: after
// a restart a share sends no more updates. Positions come from the
// PositionSource the state hands in; a position that cannot be had costs one
// update. Main thread only.

#include "app/models/conversation.h"
#include "app/models/reply_ref.h"
#include "app/platform/position_source.h"
#include "app/state/common/life_token.h"
#include "app/state/send/send_hooks.h"
#include "app/state/send/send_lower.h"
#include "app/state/wire/message_payload.h"
#include "app/util/clock.h"

#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class ControlSend;
class SelfSyncOut;
class TextSend;

class LocationShare {
public:
    static constexpr std::chrono::seconds kLiveTick { 25 };

    // Location messages go on the text road `text`, updates and ends as
    // controls, and the group copies to the user's own devices.
    LocationShare(
        const SendHooks& hooks, SendLower lower, TextSend& text, ControlSend& controls, SelfSyncOut& selfSync);
    ~LocationShare();

    // Nothing for a blocked peer; the chat's disappearing timer applies.
    QCoro::Task<> sendOnce(Conversation conversation, std::optional<ReplyRef> reply, double lat, double lon);
    // Nothing for a blocked peer; the share runs for `minutes` from now.
    QCoro::Task<> startLive(Conversation conversation, int minutes, double lat, double lon);
    // Ends the share of `message`: its timer, its text, and "locend" to the chat.
    QCoro::Task<> stop(Conversation conversation, Message message);
    // Rewrites my running share's text with the new position; an ended share
    // or a message no longer loaded is left alone.
    void applyLocal(const QString& contactId, const QString& messageId, double lat, double lon);

    bool running(const QString& wireId) const { return m_live.contains(wireId); }
    void setPositionSource(std::unique_ptr<PositionSource> source) { m_positions = std::move(source); }

private:
    // One running share, under its wire id.
    struct LiveOut {
        QString contactId;
        QString messageId;
        qint64 endMs = 0;
        std::unique_ptr<ScheduledCall> next;
    };
    // What one location message sends besides its payload's common members.
    struct Outgoing {
        Message message;
        Json loc;
        // The copy to my own devices ("loc" without the end time for a live share).
        Json ownLoc;
        qint64 ttl = 0;
        bool live = false;
    };

    Message* loadedMessage(const QString& contactId, const QString& messageId) const;
    Message ownMessage(const QString& text, qint64 expiresAt, const std::optional<ReplyRef>& reply) const;
    // Stores and shows the message; false when the chat reaches nobody or no
    // channel is up (a local-only chat's message turns sent here).
    QCoro::Task<bool> placeForSending(Conversation conversation, Message message);
    QCoro::Task<> toPeer(QString contactId, QString peer, Outgoing out);
    QCoro::Task<> toGroup(QString contactId, Group group, Outgoing out);
    MessagePayload payload(const Outgoing& out, const Group* group, bool own) const;

    void arm(const QString& wireId);
    QCoro::Task<> tick(QString wireId);
    QCoro::Task<> sendUpdate(QString wireId, QString contactId, QString messageId);

    const SendHooks& m_hooks;
    const SendLower m_lower;
    TextSend& m_text;
    ControlSend& m_controls;
    SelfSyncOut& m_selfSync;
    std::unique_ptr<PositionSource> m_positions;
    std::map<QString, LiveOut> m_live;
    // The call that is firing stays alive until the next one fires.
    std::unique_ptr<ScheduledCall> m_firing;
    const LifeToken m_life;
};

} // namespace velkani
