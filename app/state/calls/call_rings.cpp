/*
 * Follows a ring along three paths: notices that it is over, stale offers held until their outcome
 * is known, and answers or declines that came before the call did. A notice goes to the relay
 * channel, or waits in a queue that _flushRingDone replays. A stale offer is parked under a timer,
 * and the caller's signal or the timer, whichever comes first, settles it into the call log. A
 * notification action is applied at once while the engine rings; otherwise it may go to the group
 * ring hooks or arm a deadline, which _raiseCallSurface spends when the offer arrives.
 */
#include "app/state/calls/call_rings.h"

#include "app/calls/call_engine.h"
#include "app/calls/call_ids.h"
#include "app/models/json_read.h"
#include "app/net/relay/relay_channel.h"
#include "app/state/calls/call_log.h"
#include "app/state/calls/calls_hooks.h"
#include "app/state/common/state_log.h"

#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

CallRings::CallRings(const CallsHooks& hooks, CallLog& log) : m_hooks(hooks), m_log(log)
{
}

void CallRings::dropOld(std::map<QString, qint64>& keys, qint64 now) const
{
    // The comparison is strict, so an entry exactly 75000 ms old is kept, in step with the <= test
    // in _flushRingDone.
    std::erase_if(keys, [now](const auto& entry) { return now - entry.second > kRingDoneKeepMs; });
}

void CallRings::_ringDone(const QString& ringKey)
{
    // _ringActionFor passes an empty key when the notification named no call.
    if (ringKey.isEmpty())
        return;
    const qint64 now = Clock::instance().nowMs();
    dropOld(m_ringDoneSent, now);
    dropOld(m_ringDoneQueued, now);
    // The map sorts by key, so m_queueOrder keeps the order of arrival; a key that aged out of the
    // map must leave this list too.
    std::erase_if(m_queueOrder, [this](const QString& key) { return !m_ringDoneQueued.contains(key); });
    if (m_ringDoneSent.contains(ringKey))
        return;
    RelayChannel* channel = m_hooks.channel();
    if (!channel) {
        // A key queued again keeps its place in the order, but its time is renewed, so its 75
        // seconds start over.
        if (!m_ringDoneQueued.contains(ringKey))
            m_queueOrder.push_back(ringKey);
        m_ringDoneQueued[ringKey] = now;
        return;
    }
    m_ringDoneSent[ringKey] = now;
    channel->ringDone(ringKey);
    const bool live = channel->joined();
    // The notice is handed over even when the channel is not joined; a connection is asked for
    // only if the hooks allow waking the relay.
    if (!live && m_hooks.mayWakeRelay())
        channel->ensureConnected();
    logState(u"call", u"ring_done", Json { { "live", live } });
}

void CallRings::_flushRingDone()
{
    if (m_queueOrder.empty())
        return;
    // Both containers are emptied before the loop because _ringDone writes to them: if there is
    // still no channel, it queues the key again, which would disturb a loop over the members
    // themselves.
    const std::vector<QString> order = std::exchange(m_queueOrder, {});
    const std::map<QString, qint64> queued = std::exchange(m_ringDoneQueued, {});
    const qint64 now = Clock::instance().nowMs();
    for (const QString& key : order) {
        if (const auto at = queued.find(key); at != queued.end() && now - at->second <= kRingDoneKeepMs)
            _ringDone(key);
    }
}

void CallRings::onOfferDropped(const QString& why, const QString& callId)
{
    const QString ringKey = callCid(callId);
    // Returning here leaves an armed answer or decline in place, since only the dropped offer's
    // ring is over.
    if (why == u"busy") {
        logState(u"call", u"offer_dropped_kept_ring", Json { { "why", why.toStdString() } });
        _ringDone(ringKey);
        return;
    }
    // The hook brings only a call id, so the offer's content comes from the one in dispatch, and
    // the ids must match or another call's offer would be held.
    if (why == u"stale" && m_offerInDispatch && jsonread::textAt(m_offerInDispatch->second, "callId") == callId)
        holdStaleRing(m_offerInDispatch->first, m_offerInDispatch->second);
    _ringDone(ringKey);
    logState(u"call", u"native_ring_cleared", Json { { "why", why.toStdString() } });
    // Only an action armed for this very key is cleared; a decline armed without a key stays until
    // its deadline.
    if (m_armedRingKey == ringKey) {
        m_answerArmedUntil = 0;
        m_declineArmedUntil = 0;
    }
}

void CallRings::holdStaleRing(const QString& from, const Json& offer)
{
    const std::optional<QString> callId = jsonread::textAt(offer, "callId");
    // An id already held or recently settled is skipped, so an offer delivered twice gives one log
    // entry.
    if (!callId || m_heldRings.contains(*callId)
        || std::find(m_settledRings.begin(), m_settledRings.end(), *callId) != m_settledRings.end())
        return;
    std::optional<qint64> offerTs = jsonread::integer(jsonread::member(offer, "ts"));
    if (!offerTs) {
        // The offer's own ts wins; without it _relayAt is brought to the same unit, so
        // 1700000000123 becomes 1700000000.
        if (const std::optional<qint64> relayAt = jsonread::integer(jsonread::member(offer, "_relayAt")))
            offerTs = *relayAt / 1000;
    }
    const Json* show = jsonread::member(offer, "show");
    // Only an explicit false turns this argument off; a missing or non-boolean "show" counts as
    // true.
    CallSession session(*callId, true, from, !(show && show->is_boolean() && !show->get<bool>()),
        jsonread::isTrue(jsonread::member(offer, "video")), offerTs);
    const LifeToken::Watch life = m_life.watch();
    // The id is copied into the callback because the offer is gone when the timer fires. If no
    // signal settles the ring first, it is logged as unanswered.
    auto timer = Clock::instance().schedule(kHeldRingWait, [this, life, id = *callId] {
        if (!life.gone())
            settleStaleRing(id, CallEndReason::noAnswer);
    });
    m_heldRings.emplace(*callId, HeldRing { std::move(session), std::move(timer) });
}

void CallRings::noteRingCtl(const QString& from, const Json& signal)
{
    const std::optional<QString> callId = jsonread::textAt(signal, "callId");
    if (!callId)
        return;
    const auto held = m_heldRings.find(*callId);
    // Only the peer who sent the offer can settle its ring.
    if (held == m_heldRings.end() || held->second.session.peer != from)
        return;
    const std::optional<QString> kind = jsonread::textAt(signal, "kind");
    if (kind == u"answered")
        settleStaleRing(*callId, CallEndReason::answeredElsewhere);
    else if (kind == u"end" && jsonread::textAt(signal, "reason") == u"declined")
        settleStaleRing(*callId, CallEndReason::declined);
}

void CallRings::settleStaleRing(const QString& callId, CallEndReason reason)
{
    const auto held = m_heldRings.find(callId);
    if (held == m_heldRings.end())
        return;
    // Moved out before the erase, so the session and the timer live until this function returns.
    // When the timer is the caller, callId refers to the copy inside its own callback.
    HeldRing ring = std::move(held->second);
    m_heldRings.erase(held);
    m_settledRings.push_back(callId);
    // The 65th settled id pushes out the oldest, which keeps the list bounded.
    if (m_settledRings.size() > kSettledKept)
        m_settledRings.pop_front();
    logState(u"call", u"stale_ring_logged", Json { { "how", callEndReasonName(reason).toStdString() } });
    m_log._recordCall(ring.session, reason, 0);
}

void CallRings::_disarmRing()
{
    // The key stays, but with both deadlines at 0 _ringArmedFor finds nothing armed.
    m_answerArmedUntil = 0;
    m_declineArmedUntil = 0;
}

std::optional<QString> CallRings::_ringArmedFor(const QString& callId) const
{
    // A stored key must match the call. Without one, only a decline can apply, and it applies to
    // whichever call comes. Armed at 100000, an action holds up to 159999 and has lapsed at
    // 160000.
    if (m_armedRingKey && *m_armedRingKey != callCid(callId))
        return std::nullopt;
    const qint64 now = Clock::instance().nowMs();
    if (m_armedRingKey && now < m_answerArmedUntil)
        return u"answer"_s;
    if (now < m_declineArmedUntil)
        return u"decline"_s;
    return std::nullopt;
}

void CallRings::_raiseCallSurface()
{
    CallEngine& engine = m_hooks.engine();
    const CallSessionPtr& session = engine.session();
    if (const std::optional<QString> armed = session ? _ringArmedFor(session->callId) : std::nullopt) {
        // Spent before the step is posted, so the same action cannot be applied to a later call.
        m_answerArmedUntil = 0;
        m_declineArmedUntil = 0;
        const bool answer = *armed == u"answer";
        logState(u"call", u"wake_ring_applied", Json { { "answer", answer } });
        // After the engine has finished its own step with the offer.
        const LifeToken::Watch life = m_life.watch();
        QTimer::singleShot(0, [this, life, answer] {
            // The object may be destroyed before the event loop reaches this step.
            if (life.gone())
                return;
            if (answer) {
                auto accepting = acceptIncomingCall();
                Q_UNUSED(accepting);
            } else {
                m_hooks.engine().reject();
            }
        });
        return;
    }
    if (m_hooks.foreground())
        return;
    m_hooks.revealWindow();
    m_hooks.showIncomingCall(session ? CallLog::callerTitle(m_hooks, session->peer, session->show) : u"Velkani call"_s,
        session && session->video);
}

bool CallRings::ringing() const
{
    const CallEngine& engine = m_hooks.engine();
    return engine.session() && engine.session()->incoming && engine.phase() == CallPhase::incoming;
}

void CallRings::_ringActionFor(std::optional<QString> ringKey, QString action)
{
    // Stored before handleCallAction, which reads it, and replaced by each action, so an earlier
    // call's key does not linger.
    m_armedRingKey = ringKey && !ringKey->isEmpty() ? ringKey : std::nullopt;
    _ringDone(ringKey.value_or(QString()));
    handleCallAction(action);
}

void CallRings::handleCallAction(const QString& action)
{
    CallEngine& engine = m_hooks.engine();
    const bool rings = ringing();
    const QString phase = phaseName(engine.phase());
    if (action == u"ring_answer" || action == u"ring_decline" || action == u"ring_open") {
        logState(u"call", u"wake_ring_action", Json { { "a", action.toStdString() }, { "ringing", rings } });
        // Without a one-to-one ring the action is for a group ring; an
        // answer that names no call joins none.
        const bool forGroup = !rings && groupRingAction && (action != u"ring_answer" || m_armedRingKey);
        if (action == u"ring_answer" && rings) {
            auto accepting = acceptIncomingCall();
            Q_UNUSED(accepting);
        } else if (action == u"ring_answer") {
            // The answer is armed only when no group ring took it.
            if (!forGroup || !groupRingAction(true, m_armedRingKey))
                armRing(true);
        } else if (action == u"ring_decline" && rings) {
            engine.reject();
        } else if (action == u"ring_decline") {
            if (!forGroup || !groupRingAction(false, m_armedRingKey))
                armRing(false);
        } else if (action == u"ring_open" && !rings && groupRingOpen) {
            groupRingOpen(m_armedRingKey);
        }
    } else if (action == u"decline") {
        logState(u"call", u"notif_decline");
        engine.reject();
        m_hooks.cancelIncomingCall();
    } else if (action == u"answer") {
        if (rings) {
            logState(u"call", u"notif_answer");
            // Passing false skips the check for repeated taps, which is meant for the button.
            auto accepting = _acceptCall(false);
            // With a call under way or being placed the answer is dropped; armed, it could accept
            // a later offer of that key.
            Q_UNUSED(accepting);
        } else if (engine.phase() == CallPhase::connecting || engine.phase() == CallPhase::active
            || engine.phase() == CallPhase::outgoing) {
            logState(u"call", u"notif_answer_ignored", Json { { "phase", phase.toStdString() } });
        } else if (!m_armedRingKey || !groupRingAction || !groupRingAction(true, m_armedRingKey)) {
            logState(u"call", u"notif_answer_armed", Json { { "phase", phase.toStdString() } });
            armRing(true);
        }
    } else {
        m_hooks.revealWindow();
    }
}

void CallRings::armRing(bool answer)
{
    // An answer for no named call would take whoever calls next.
    if (answer && !m_armedRingKey) {
        logState(u"call", u"answer_unkeyed_not_armed");
        return;
    }
    const qint64 now = Clock::instance().nowMs();
    const qint64 until = now + kArmMs;
    if (answer) {
        // Setting one deadline zeroes the other, so an answer and a decline are not armed
        // together.
        m_answerArmedUntil = until;
        m_declineArmedUntil = 0;
        m_hooks.noteRingWake();
    } else {
        m_answerArmedUntil = 0;
        m_declineArmedUntil = until;
    }
    // The action stays armed even when the relay may not be woken; it then waits for an offer that
    // arrives by other means.
    if (!m_hooks.mayWakeRelay())
        return;
    if (RelayChannel* channel = m_hooks.channel())
        channel->ensureConnected();
    else
        m_hooks.connectChannel();
}

QCoro::Task<> CallRings::acceptIncomingCall()
{
    return _acceptCall(true);
}

QCoro::Task<> CallRings::_acceptCall(bool tap)
{
    CallEngine& engine = m_hooks.engine();
    if (!ringing()) {
        logState(u"call", u"accept_not_ringing",
            Json { { "phase", phaseName(engine.phase()).toStdString() }, { "tap", tap } });
        co_return;
    }
    if (tap && m_answering) {
        logState(u"call", u"accept_dup_tap");
        co_return;
    }
    // Set before the first suspension, so a second tap during the accept finds it.
    _setAnswering(true);
    const LifeToken::Watch life = m_life.watch();
    try {
        auto accepting = engine.accept();
        co_await std::move(accepting);
    } catch (...) {
        // The object may have gone during the wait, so the flag is touched only while the watch
        // holds; the exception goes on to the caller either way.
        if (!life.gone())
            _setAnswering(false);
        throw;
    }
    if (!life.gone())
        _setAnswering(false);
}

void CallRings::_setAnswering(bool on, std::optional<QString> hint)
{
    m_answering = on;
    m_answerHint = on ? std::move(hint) : std::nullopt;
    m_hooks.notify();
}

} // namespace velkani
