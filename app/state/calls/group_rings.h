#pragma once

// Group call rings as the state sees them: a fresh invitation rings its
// group for 45 s (a chat notice, a message notification and a pending ring
// record); the user answers or declines from a notification, also before the
// invitation arrived (the armed actions of CallRings, which hold only for the
// call their ring key names); an answered ring joins once the relay channel
// is up; a ring ends on time, on the caller's end or when another of the
// user's devices joined. Every ring this device did not join leaves one
// incoming call-log entry; a joined one is logged by the engine's record.
// Main thread only.

#include "app/models/conversation.h"
#include "app/state/common/life_token.h"
#include "app/util/clock.h"
#include "app/util/json.h"

#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

struct CallsHooks;
class CallLog;
class CallRings;

// A ring of a group call this device has not joined.
struct GroupRingRecord {
    // Relay time of the invitation, else its arrival, ms since the epoch.
    qint64 at = 0;
    QString gid;
    bool video = false;
};

// Why an answered join failed, as the chat's notice tells it.
struct GroupJoinFailure {
    bool callKnown = false;
    bool full = false;
    bool video = false;
    // A one-to-one call or another group call is going on.
    bool inOtherCall = false;
    // The join threw rather than refused.
    bool threw = false;
};

// The notice, in order: the call ended, it is full, it could not be joined,
// or another call is going on.
QString groupJoinFailNotice(const GroupJoinFailure& failure);

class GroupRings {
public:
    static constexpr std::chrono::seconds kRingTimeout { 45 };
    // An answered join waits this often, this many times, for the relay
    // channel, and for an entering engine after a failed join.
    static constexpr std::chrono::milliseconds kJoinCheckEvery { 250 };
    static constexpr int kChannelChecks = 60;
    static constexpr int kEnteringChecks = 40;

    GroupRings(const CallsHooks& hooks, CallLog& log, CallRings& rings);

    // A fresh invitation of a call the engine did not know, in the group's
    // conversation; `relayAtMs` when the relay took it.
    QCoro::Task<> _ringForInvite(QString from, QString conversationId, Json ctl, std::optional<qint64> relayAtMs);
    // why: "timeout", "ended" or "answered_elsewhere".
    void _groupRingOver(QString groupId, QString why, std::optional<QString> callId);
    // Applies an answer or decline to the ringing call of that key (the
    // newest one without a key); false when there is none.
    bool _groupRingAction(bool answer, std::optional<QString> ringKey);
    void _groupRingOpen(std::optional<QString> ringKey);
    void _groupRingLanded(const Conversation& conversation, bool answer);
    QCoro::Task<> _joinAnsweredGroup(QString groupId);
    QCoro::Task<> _joinAnsweredGroupOnce(QString groupId);
    void _gRingNoted(const Conversation& conversation, bool answered);
    void _groupRingLogged(const QString& callId, const QString& reason);

    // A copy of an invite, join or leave the user's other device sent.
    void _onSiblingGroupCall(const QString& groupId, const Json& signal, std::optional<qint64> relayAtMs);
    // The group engine's phase changed; ends the rings once a call is active.
    void _onGroupCallPhase();
    // The engine's record of a call this device was in replaces its ring.
    void forgetRing(const QString& callId) { m_rings.erase(callId); }

    bool ringing(const QString& groupId) const { return m_ringTimers.contains(groupId); }
    const std::map<QString, GroupRingRecord>& rings() const { return m_rings; }
    bool answeredJoinRunning() const { return m_answeredJoinRunning; }

private:
    void armRingTimer(const QString& groupId, const std::optional<QString>& callId);
    QCoro::Task<> pause(std::chrono::milliseconds span);
    GroupJoinFailure failureOf(const QString& groupId, bool threw);

    const CallsHooks& m_hooks;
    CallLog& m_log;
    CallRings& m_callRings;
    std::map<QString, std::unique_ptr<ScheduledCall>> m_ringTimers;
    // The ring timer that fired last, kept until the next one fires.
    std::unique_ptr<ScheduledCall> m_firedRing;
    std::map<QString, GroupRingRecord> m_rings;
    bool m_answeredJoinRunning = false;
    bool m_groupCallActive = false;
    LifeToken m_life;
};

} // namespace velkani
