#pragma once

// Ringing and answering of one-to-one calls as the state sees them: the
// ring-done notices to the relay (one per ring key in kRingDoneKeepMs, queued
// while there is no channel), held stale rings (an offer too late to ring,
// kept kHeldRingWait to learn how it ended before it is logged), the
// incoming-call surface (notification and window), notification actions with
// answers and declines armed before the call arrives, and the answer itself
// with the `answering` flag the call screen shows. An armed answer names the
// ring key of the call it answers: an answer without one would take any
// next caller and open the microphone. Main thread only.

#include "app/calls/call_session.h"
#include "app/state/common/life_token.h"
#include "app/util/clock.h"
#include "app/util/json.h"

#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

struct CallsHooks;
class CallLog;

class CallRings {
public:
    static constexpr qint64 kRingDoneKeepMs = 75'000;
    static constexpr std::chrono::milliseconds kHeldRingWait { 4'000 };
    static constexpr size_t kSettledKept = 64;
    static constexpr qint64 kArmMs = 60'000;

    CallRings(const CallsHooks& hooks, CallLog& log);

    // Tells the relay once that the ring of this key is over.
    void _ringDone(const QString& ringKey);
    // Sends the queued notices still young enough; at a new relay channel.
    void _flushRingDone();

    // The engine's dropped-offer hook: why "busy", "stale" or "over".
    void onOfferDropped(const QString& why, const QString& callId);
    // The offer the engine is handling now, with its sender.
    void setOfferInDispatch(std::optional<std::pair<QString, Json>> offer) { m_offerInDispatch = std::move(offer); }
    // Settles a held ring the caller's signal answers or declines.
    void noteRingCtl(const QString& from, const Json& signal);
    size_t heldRings() const { return m_heldRings.size(); }

    // The engine's hook when an incoming offer starts ringing.
    void _raiseCallSurface();
    // "answer", "decline" or none for the call.
    std::optional<QString> _ringArmedFor(const QString& callId) const;
    // An armed action was applied; neither is armed any more.
    void _disarmRing();
    // The group rings' answer or decline of the ringing call of a ring key
    // (false when none rings), and their opening of its chat.
    std::function<bool(bool answer, std::optional<QString> ringKey)> groupRingAction;
    std::function<void(std::optional<QString> ringKey)> groupRingOpen;

    // A notification action for the ring key, when one is known.
    void _ringActionFor(std::optional<QString> ringKey, QString action);

    // The call screen's accept button.
    QCoro::Task<> acceptIncomingCall();
    // `tap` is false for answers that do not come from that button.
    QCoro::Task<> _acceptCall(bool tap);
    bool answering() const { return m_answering; }
    const std::optional<QString>& answerHint() const { return m_answerHint; }
    void _setAnswering(bool on, std::optional<QString> hint = std::nullopt);

private:
    struct HeldRing {
        CallSession session;
        std::unique_ptr<ScheduledCall> timer;
    };
    void dropOld(std::map<QString, qint64>& keys, qint64 now) const;
    void holdStaleRing(const QString& from, const Json& offer);
    void settleStaleRing(const QString& callId, CallEndReason reason);
    void handleCallAction(const QString& action);
    void armRing(bool answer);
    bool ringing() const;

    const CallsHooks& m_hooks;
    CallLog& m_log;
    std::map<QString, qint64> m_ringDoneSent;
    std::map<QString, qint64> m_ringDoneQueued;
    std::vector<QString> m_queueOrder;
    std::optional<std::pair<QString, Json>> m_offerInDispatch;
    std::map<QString, HeldRing> m_heldRings;
    std::deque<QString> m_settledRings;
    std::optional<QString> m_armedRingKey;
    qint64 m_answerArmedUntil = 0;
    qint64 m_declineArmedUntil = 0;
    bool m_answering = false;
    std::optional<QString> m_answerHint;
    LifeToken m_life;
};

} // namespace velkani
