#pragma once

// Controls sent inside a group ("grp" with "ctl"): group call signals (a
// fresh invitation of a call the engine did not know rings, a closing leave
// ends the ringing, both through the group rings; every fresh signal
// reaches the group call engine, and my other devices' copies the rings'
// sibling path), typing, group read receipts, the disappearing-message timer,
// and the operations on one target message (unsend, react, edit, late link
// card, live-location update and end, poll vote); an Echo cascade is
// ignored. The group inbound road hands them here after its membership
// check; controls the user sent from another own device come with selfSync.
// A target that is not loaded is changed in the database. Receiving never
// throws: what fails its checks changes nothing. Main thread only.

#include "app/state/inbound/stored_control_effects.h"
#include "app/state/inbound/typing_timers.h"
#include "app/util/clock.h"
#include "app/util/json.h"

#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

struct GroupControlOptions {
    // When the relay took the envelope, ms since the epoch.
    std::optional<qint64> relayAtMs;
    // Sent by the user from another own device.
    bool selfSync = false;
};

// What the group controls ask of the other families; an empty hook does
// nothing (answers none).
struct GroupControlSeams {
    // groupSenderLabel: "You", ":" + handle, a contact's display, or a short id.
    std::function<QString(const QString& account)> senderLabel;
    // Places and stores a read system notice in the conversation.
    std::function<QCoro::Task<>(QString conversationId, QString text)> insertNotice;
    // Conversation id -> seconds of the disappearing timers, and their save.
    std::function<std::map<QString, qint64>&()> disappearing;
    std::function<QCoro::Task<>()> saveDisappearing;
    // The group call engine: whether it knows that call of the group, a
    // member's signal (relay time in ms), and the copy of my other device's.
    std::function<bool(const QString& gid, const QString& cid)> knowsGroupCall;
    std::function<QCoro::Task<>(QString from, Json ctl, std::optional<qint64> relayAtMs)> groupCallCtl;
    std::function<void(const QString& gid, const Json& ctl, std::optional<qint64> relayAtMs)> siblingGroupCallCtl;
    // The group rings: a fresh invitation of a call the engine did not know
    // (after the engine took it), and the end of a group's ringing.
    std::function<QCoro::Task<>(QString from, QString conversationId, Json ctl, std::optional<qint64> relayAtMs)>
        ringForInvite;
    std::function<void(const QString& gid, const QString& why, const std::optional<QString>& cid)> ringOver;

    // A group admin's cascade into a private Echo.
    std::function<QCoro::Task<>(QString from, QString conversationId, Json ctl)> onEchoCascade;
};

class GroupControls {
public:
    // Invitations older than this are stale and do not ring.
    static constexpr qint64 kInviteFreshSeconds = 60;
    // Reactions longer than this (UTF-16 code units) are ignored.
    static constexpr qsizetype kMaxReactionLength = 8;

    GroupControls(ControlContext context, StoredControlEffects& effects, TypingTimers& typing, GroupControlSeams seams);

    // Applies one group control from `from` in the group conversation.
    QCoro::Task<> applyGroupControl(QString from, QString conversationId, Json ctl, GroupControlOptions options = {});
    // The target operations on a message that is only in the database.
    QCoro::Task<> applyGroupControlToDb(QString conversationId, QString from, Json ctl, QString target, bool selfSync);

private:
    QCoro::Task<> onCallControl(QString from, QString conversationId, Json ctl, GroupControlOptions options);
    QCoro::Task<> onGroupRead(QString from, QString conversationId, Json ctl);
    QCoro::Task<> onDisappear(QString from, QString conversationId, Json ctl, bool selfSync);
    QCoro::Task<> onTargetOp(QString from, QString conversationId, Json ctl, QString target, bool selfSync);

    ControlContext m_context;
    StoredControlEffects& m_effects;
    TypingTimers& m_typing;
    GroupControlSeams m_seams;
};

} // namespace velkani
