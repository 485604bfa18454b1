/*
 * Routes call signals from the peer into changes of the engine's call state. handleCtl checks the
 * form of a signal, hands offers to handleOffer and sorts the rest by call id: those for the
 * current call go to handleCurrent, while a few kinds for other calls are remembered for an offer
 * still to come. handleOffer decides whether an offer rings, is refused or replaces a call, and
 * ringOffer builds the session. Handlers can wait, so they compare session and peer connection
 * again afterwards; a CallAbandoned thrown on a mismatch ends quietly in handleCtl.
 */
#include "app/calls/call_engine.h"
#include "app/calls/call_engine_watch.h"
#include "app/calls/call_ids.h"
#include "app/calls/call_limits.h"
#include "app/calls/call_signal_fields.h"

using namespace Qt::StringLiterals;

namespace velkani {

using namespace signal_fields;

QCoro::Task<> CallEngine::handleCtl(QString from, Json signal)
{
    if (!signal.is_object())
        co_return;
    const std::optional<QString> kind = textAt(signal, "kind");
    const std::optional<QString> callId = textAt(signal, "callId");
    if (!kind || !callId)
        co_return;
    // Ids from outside reach log data only once they have the expected form.
    const auto aidField = signal.find("aid");
    const bool aidBad = aidField != signal.end() && aidField->is_string() && !isAnswerId(qstr(*aidField));
    if (!isCallId(*callId) || aidBad) {
        // The kind is text from outside too, so no more than 16 characters of it are logged.
        log(u"ctl_bad_id"_s, Json { { "kind", kind->left(16) } });
        co_return;
    }
    try {
        if (*kind == u"offer"_s) {
            auto offering = handleOffer(from, *callId, std::move(signal));
            co_await std::move(offering);
            co_return;
        }
        // Signals can overtake their offer. An end, answered or reject marks the id as over, so
        // that handleOffer drops the late offer instead of ringing, and its parked candidates go
        // too. Candidates that come early are parked until ringOffer collects them.
        if (!m_session || m_session->callId != *callId) {
            if (*kind == u"end"_s || *kind == u"answered"_s || *kind == u"reject"_s) {
                markOver(*callId);
                m_earlyIce.erase(*callId);
                m_earlyIceAt.erase(*callId);
            } else if (*kind == u"ice"_s || *kind == u"ice_batch"_s) {
                parkEarlyIce(*callId, signal);
            }
            co_return;
        }
        if (m_phase == CallPhase::idle || m_phase == CallPhase::ended)
            co_return;
        const std::optional<QString> aid = textAt(signal, "aid");
        // Once the caller has accepted one answer, signals carrying another device's answer id
        // must not steer the call. A further answer still passes, because handleAnswer tells that
        // device which answer was taken.
        if (!m_session->incoming && m_acceptedAnswerId && aid && *aid != *m_acceptedAnswerId && *kind != u"answer"_s) {
            log(u"ctl_other_device"_s, Json { { "kind", *kind } });
            co_return;
        }
        auto handling = handleCurrent(*kind, std::move(signal));
        co_await std::move(handling);
    } catch (const CallAbandoned&) {
        // The call changed while the signal waited; the new one is untouched.
    }
}

QCoro::Task<> CallEngine::handleOffer(QString from, QString id, Json signal)
{
    const QString idCut = shortCallId(id);
    // An id marked as over is still let through while it names the running call. Such a repeat
    // matches no branch below and changes nothing.
    if (isOver(id) && !(m_session && m_session->callId == id && m_phase != CallPhase::ended)) {
        log(u"offer_over"_s, Json { { "call", idCut } });
        if (onOfferDropped)
            onOfferDropped(u"over"_s, id);
        co_return;
    }
    // Both sides called each other at once. glareLoses compares the two call ids. If our call
    // wins, the peer's id is marked as over so that a repeat of its offer cannot ring. If it
    // loses, our call ends and m_glareCallId notes the peer's, which is then answered without the
    // user's help.
    if (m_session && !m_session->incoming && m_phase == CallPhase::outgoing && m_session->peer == from
        && m_session->callId != id) {
        const QString mine = m_session->callId;
        if (!glareLoses(mine, id)) {
            log(u"glare_win"_s, Json { { "call", shortCallId(mine) } });
            markOver(id);
            co_return;
        }
        log(u"glare_lose"_s, Json { { "call", shortCallId(mine) } });
        sendEnd(u"glare"_s);
        m_loggedCallId = mine;
        teardown(CallEndReason::answeredElsewhere);
        m_glareCallId = id;
    }
    // A new call from the same peer shows that it has left the old one if ours is still ringing,
    // connecting or reconnecting, so the old one gives way. During a settled active call the new
    // offer gets busy at the end of this method instead.
    if (m_session && m_phase != CallPhase::ended && m_session->peer == from && m_session->callId != id
        && (m_phase == CallPhase::incoming || m_phase == CallPhase::connecting || m_session->reconnecting)) {
        log(u"offer_supersedes"_s, Json { { "old", shortCallId(m_session->callId) }, { "phase", phaseName(m_phase) } });
        if (m_phase == CallPhase::incoming) {
            m_loggedCallId = m_session->callId;
            teardown(CallEndReason::noAnswer);
        } else {
            sendEnd(u"failed"_s);
            teardown(CallEndReason::failed);
        }
    }
    if (!m_session || m_phase == CallPhase::ended) {
        if (groupCallBusy && groupCallBusy()) {
            // Cleared on each refusal from here on; a leftover id would make a later repeat of
            // this offer answer itself.
            m_glareCallId.reset();
            sendTo(from, id, u"busy"_s);
            log(u"busy_reply"_s, Json { { "call", idCut }, { "why", "group" } });
            if (onOfferDropped)
                onOfferDropped(u"busy"_s, id);
            co_return;
        }
        if (!descriptionAt(signal)) {
            m_glareCallId.reset();
            co_return;
        }
        // The relay's stamp is in milliseconds and is preferred over the caller's, which is in
        // seconds. A relay stamp 70,000 ms old gives an age of 70 and the offer is dropped as
        // stale; at 50 it still rings, for the minimum of 10 s. Without a numeric stamp the age
        // stays empty and the offer rings for the full time.
        std::optional<qint64> age;
        QString by;
        const qint64 nowMs = Clock::instance().nowMs();
        const auto relayAt = signal.find("_relayAt");
        const auto ts = signal.find("ts");
        if (relayAt != signal.end() && relayAt->is_number()) {
            age = (nowMs - relayAt->get<qint64>()) / 1000;
            by = u"relay"_s;
        } else if (ts != signal.end() && ts->is_number()) {
            age = nowMs / 1000 - ts->get<qint64>();
            by = u"caller"_s;
        }
        if (age && *age > call_limits::kStaleOfferS) {
            log(u"offer_stale"_s, Json { { "age", *age }, { "by", by } });
            if (onOfferDropped)
                onOfferDropped(u"stale"_s, id);
            m_glareCallId.reset();
            co_return;
        }
        ringOffer(from, id, signal, age);
        // ringOffer has already made this an ordinary incoming call, so answering it takes the
        // usual path. The id is cleared first, so it serves for one answer.
        if (m_glareCallId == id) {
            m_glareCallId.reset();
            log(u"glare_merge"_s, Json { { "call", idCut } });
            if (onGlareAnswer) {
                onGlareAnswer();
            } else {
                auto answering = accept();
                co_await std::move(answering);
            }
        }
        co_return;
    }
    // Another call is running. An offer with the same id is a repeat and gets no reply.
    if (m_session->callId != id) {
        sendTo(from, id, u"busy"_s);
        log(u"busy_reply"_s, Json { { "call", idCut } });
        if (onOfferDropped)
            onOfferDropped(u"busy"_s, id);
    }
}

void CallEngine::ringOffer(const QString& from, const QString& id, const Json& signal, std::optional<qint64> ageS)
{
    // What the last call left behind goes before the new session is set, since the engine keeps
    // these members across calls.
    m_endedTimer.reset();
    m_endReason.reset();
    m_myAnswerId.reset();
    m_acceptedAnswerId.reset();
    m_peerRestarts = flagAt(signal, "rs");
    const auto show = signal.find("show");
    const auto ts = signal.find("ts");
    // The call counts as shown unless the offer carries an explicit false; a missing or
    // non-boolean field means true. A timestamp that is not an integer is left out.
    m_session = std::make_shared<CallSession>(id, true, from,
        !(show != signal.end() && show->is_boolean() && !show->get<bool>()), flagAt(signal, "video"),
        ts != signal.end() && ts->is_number_integer() ? std::optional<qint64>(ts->get<qint64>()) : std::nullopt);
    m_pendingOffer = descriptionAt(signal);
    const auto key = signal.find("mk");
    m_offerKey = key != signal.end() ? MediaE2ee::decodeKey(*key) : std::nullopt;
    // Candidates of an earlier call must not mix with the parked ones moved in here. Fields that
    // are absent or of the wrong type become an empty string or no value, and both maps lose the
    // id together.
    m_pendingRemoteCandidates.clear();
    const auto parked = m_earlyIce.find(id);
    std::size_t applied = 0;
    if (parked != m_earlyIce.end()) {
        for (const Json& candidate : parked->second) {
            const auto index = candidate.find("sdpMLineIndex");
            m_pendingRemoteCandidates.push_back(
                IceCandidate { textAt(candidate, "candidate").value_or(QString()), textAt(candidate, "sdpMid"),
                    index != candidate.end() && index->is_number() ? std::optional<int>(index->get<int>())
                                                                   : std::nullopt });
        }
        applied = parked->second.size();
        m_earlyIce.erase(parked);
        m_earlyIceAt.erase(id);
    }
    log(u"ice_early_applied"_s, Json { { "n", applied } });
    // Comes last, because it notifies listeners and rings, and they may look at the session, offer
    // and candidates set above.
    ringIn(ageS);
}

QCoro::Task<> CallEngine::handleCurrent(QString kind, Json signal)
{
    const CallSessionPtr session = m_session;
    const bool caller = !session->incoming;
    const QString call = shortCallId(session->callId);
    if (kind == u"answer"_s) {
        auto answering = handleAnswer(std::move(signal));
        co_await std::move(answering);
    } else if (kind == u"accepting"_s) {
        if (caller && m_phase == CallPhase::outgoing) {
            // The peer is busy answering, so it gets 30 s from this signal. If it arrives 40 s
            // into the ringing, the call may wait until 70 s instead of ending at 45 s. The phase
            // is tested again when the timer fires, as an answer may have come by then.
            arm(m_noAnswerTimer, call_limits::kAcceptingNoAnswer, [this] {
                if (m_phase != CallPhase::outgoing)
                    return;
                sendEnd(u"timeout"_s);
                teardown(CallEndReason::noAnswer);
            });
            log(u"peer_accepting"_s, Json { { "call", call } });
        }
    } else if (kind == u"ice"_s) {
        const auto cand = signal.find("cand");
        if (cand != signal.end() && cand->is_object()) {
            auto adding = addRemoteCandidate(*cand);
            co_await std::move(adding);
        }
    } else if (kind == u"ice_batch"_s) {
        // cands points into signal, which this coroutine holds by value, so it stays valid across
        // the waits in the loop.
        const auto cands = signal.find("cands");
        if (cands != signal.end() && cands->is_array()) {
            const Watch live = watch(session);
            for (const Json& cand : *cands) {
                if (!cand.is_object())
                    continue;
                auto adding = addRemoteCandidate(cand);
                co_await std::move(adding);
                // The rest of a batch belongs to this call only.
                if (!live.live())
                    co_return;
            }
        }
    } else if (kind == u"mk_off"_s) {
        mediaE2eeFallback(session, u"peer"_s, false);
    } else if (kind == u"media_up"_s) {
        if (caller)
            startClock(session, u"media_up"_s);
    } else if (kind == u"reject"_s) {
        if (m_phase == CallPhase::outgoing) {
            // sendEnd is given a reason but no call id, so it runs while the call is still
            // current, before teardown.
            sendEnd(u"declined"_s);
            teardown(CallEndReason::declined);
        }
    } else if (kind == u"busy"_s) {
        if (m_phase == CallPhase::outgoing) {
            sendEnd(u"busy"_s);
            teardown(CallEndReason::busy);
        }
    } else if (kind == u"answered"_s) {
        const std::optional<QString> aid = textAt(signal, "aid");
        if (m_phase == CallPhase::incoming) {
            log(u"ring_cancelled"_s, Json { { "call", call }, { "why", "answered_elsewhere" } });
            // This device has answered too, but the caller names another answer id, so another
            // device won. If the id is our own, the call simply goes on.
            teardown(CallEndReason::answeredElsewhere);
        } else if (session->incoming && m_myAnswerId && aid && *aid != *m_myAnswerId) {
            log(u"answer_lost"_s, Json { { "call", call } });
            teardown(CallEndReason::answeredElsewhere);
        }
    } else if (kind == u"end"_s) {
        handleEnd(signal);
    } else if (kind == u"cam"_s) {
        const auto on = signal.find("on");
        // Only an explicit false turns the camera off; a signal without a usable value counts as
        // on.
        session->peerCameraOn = !(on != signal.end() && on->is_boolean() && !on->get<bool>());
        log(u"peer_cam"_s, Json { { "on", session->peerCameraOn } });
        notifyListeners();
    } else if (kind == u"rsreq"_s || kind == u"rsoffer"_s || kind == u"rsanswer"_s) {
        auto restarting = handleRestart(kind, std::move(signal));
        co_await std::move(restarting);
    } else if (kind.startsWith(u"rec_"_s)) {
        handleRecording(kind, signal);
    } else {
        auto controlling = handleMediaControl(kind, std::move(signal));
        co_await std::move(controlling);
    }
}

void CallEngine::handleEnd(const Json& signal)
{
    const QString reason = textAt(signal, "reason").value_or(QString());
    // A ring that stops for a missing or other reason is a missed call. Past the ringing, an end
    // counts as no answer for an outgoing call and as a hangup once it is connecting or active.
    if (m_phase == CallPhase::incoming) {
        if (reason == u"declined"_s)
            teardown(CallEndReason::declined, true);
        else if (reason == u"glare"_s)
            teardown(CallEndReason::answeredElsewhere);
        else
            teardown(CallEndReason::noAnswer);
        return;
    }
    teardown(m_phase == CallPhase::outgoing ? CallEndReason::noAnswer : CallEndReason::hangup);
}

QCoro::Task<> CallEngine::handleAnswer(Json signal)
{
    if (!descriptionAt(signal) || !m_pc)
        co_return;
    const std::optional<QString> aid = textAt(signal, "aid");
    // takeAnswer leaves the outgoing phase before its first wait, so a second answer cannot be
    // taken as well and lands in the branch below. There a device with a different answer id is
    // sent the accepted one, which makes it drop its call.
    if (!m_session->incoming && m_phase == CallPhase::outgoing) {
        auto taking = takeAnswer(std::move(signal));
        co_await std::move(taking);
        co_return;
    }
    log(u"answer_extra"_s, Json { { "phase", phaseName(m_phase) }, { "same", aid && aid == m_acceptedAnswerId } });
    if (!m_session->incoming && aid && m_acceptedAnswerId && *aid != *m_acceptedAnswerId)
        send(u"answered"_s, Json { { "aid", *m_acceptedAnswerId } });
}

QCoro::Task<> CallEngine::takeAnswer(Json signal)
{
    const CallSessionPtr session = m_session;
    const PeerConnectionPtr pc = m_pc;
    // Relies on handleAnswer having found a description in this signal.
    const SessionDescription answer = *descriptionAt(signal);
    // An answer without an id is stored as an empty string, so the member still shows that an
    // answer was accepted.
    m_acceptedAnswerId = textAt(signal, "aid").value_or(QString());
    m_peerRestarts = flagAt(signal, "rs");
    m_noAnswerTimer.reset();
    stopRing();
    m_phase = CallPhase::connecting;
    notifyListeners();
    logFingerprint(answer.sdp);
    send(u"answered"_s, Json { { "aid", *m_acceptedAnswerId } });

    const Watch live = watch(session);
    // The media key is set up before the answer is applied. If that fails the call continues, and
    // mk_off makes the peer run its fallback as well.
    if (flagAt(signal, "mk") && session->mediaKey && !m_e2ee) {
        auto starting = startMediaE2ee(session, pc, *session->mediaKey);
        const bool sealed = co_await std::move(starting);
        live.check(pc);
        if (!sealed) {
            session->e2eeOff = true;
            send(u"mk_off"_s);
        }
    }
    // No live.check inside this block: CallAbandoned is a std::exception and would be caught here
    // as a failed answer.
    try {
        auto applying = pc->setRemoteDescription(answer);
        co_await std::move(applying);
    } catch (const std::exception& error) {
        if (live.live() && m_pc == pc) {
            logError(u"call_answer_apply_fail"_s, QString::fromUtf8(error.what()));
            sendEnd(u"failed"_s);
            teardown(CallEndReason::failed);
        }
        co_return;
    }
    live.check(pc);
    // WebRTC takes remote candidates only once a remote description is set, so the queued ones are
    // added now.
    auto draining = drainIce();
    co_await std::move(draining);
    live.check(pc);
    armConnectTimeout();
}

} // namespace velkani
