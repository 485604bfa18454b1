/*
 * Drives one call at a time through its phases: idle, outgoing or incoming, connecting, and ended.
 * startCall and accept set the phase, then open media, create the peer connection and exchange
 * descriptions across several awaits, during which the call may be torn down or replaced. They
 * therefore work on their own copies of the session and connection and use a Watch to notice the
 * change. Endings meet in teardown, which resets the per-call state, reports the call once and
 * hands its media to a background coroutine. Signals need m_session, so they are sent before
 * teardown.
 */
#include "app/calls/call_engine.h"

#include "app/calls/call_engine_watch.h"
#include "app/calls/call_ids.h"
#include "app/calls/call_limits.h"
#include "app/calls/call_signal_fields.h"
#include "app/calls/ice_prefetch.h"
#include "app/l10n/playback_arbiter.h"

#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace lim = call_limits;

QString callEndReasonName(CallEndReason reason)
{
    switch (reason) {
    case CallEndReason::hangup:
        return u"hangup"_s;
    case CallEndReason::declined:
        return u"declined"_s;
    case CallEndReason::busy:
        return u"busy"_s;
    case CallEndReason::noAnswer:
        return u"noAnswer"_s;
    case CallEndReason::failed:
        return u"failed"_s;
    case CallEndReason::unavailable:
        return u"unavailable"_s;
    case CallEndReason::answeredElsewhere:
        return u"answeredElsewhere"_s;
    }
    // A value outside the enum is reported as a failure.
    return u"failed"_s;
}

CallEngineSettings CallEngineSettings::fromEnvironment()
{
    // A variable that is set but empty still wins over the built-in list and leaves no fallback
    // servers.
    const QString text = qEnvironmentVariableIsSet("VELKANI_CALL_FALLBACK_STUN")
        ? qEnvironmentVariable("VELKANI_CALL_FALLBACK_STUN")
        : QStringLiteral(VELKANI_CALL_FALLBACK_STUN);
    CallEngineSettings settings;
    for (const QString& url : text.split(u',', Qt::SkipEmptyParts))
        settings.fallbackStunUrls.append(url.trimmed());
    return settings;
}

CallEngine::CallEngine(
    CallEngineCallbacks callbacks, MediaEngineSource media, CallEngineSettings settings, QObject* parent)
    : ChangeNotifier(parent), m_callbacks(std::move(callbacks)), m_media(std::move(media)),
      m_settings(std::move(settings))
{
    // m_media is called inside the factories, so the media engine is not asked for until a call
    // needs a connection or a stream.
    peerConnectionFactory = [this](Json config) -> QCoro::Task<PeerConnectionPtr> {
        return m_media().createPeerConnection(PeerConnectionConfig::fromJson(config));
    };
    mediaFactory = [this](Json constraints) -> QCoro::Task<StreamPtr> {
        return m_media().devices().getUserMedia(std::move(constraints));
    };
}

CallEngine::~CallEngine()
{
    // The owner ends a call through `shutdown` while its callbacks still
    // reach it; here only the media and the timers go.
    cancelTimers();
    // cancelTimers leaves this timer alone, so it is dropped separately.
    m_endedTimer.reset();
    stopRing();
    releaseMedia();
}

CallEngine::Watch CallEngine::watch(const CallSessionPtr& session) const
{
    return Watch(m_life, this, session);
}

void CallEngine::log(const QString& action, const Json& data) const
{
    if (m_callbacks.log)
        m_callbacks.log(u"call"_s, action, data);
}

void CallEngine::logError(const QString& action, const QString& error) const
{
    if (m_callbacks.log)
        m_callbacks.log(u"error"_s, action, Json { { "err", error } });
}

void CallEngine::sendTo(const QString& peer, const QString& callId, const QString& kind, Json fields)
{
    Json signal = { { "op", "call" }, { "kind", kind }, { "callId", callId } };
    // Copied after the fixed members, so a field named op, kind or callId would replace the one
    // set above.
    for (auto& [key, value] : fields.items())
        signal[key] = std::move(value);
    if (m_callbacks.send)
        m_callbacks.send(peer, signal);
}

void CallEngine::send(const QString& kind, Json fields)
{
    if (m_session)
        sendTo(m_session->peer, m_session->callId, kind, std::move(fields));
}

// Must run before teardown, which forgets m_myAnswerId. Only the called side adds its answer id,
// and only once accept has created one.
void CallEngine::sendEnd(const QString& reason)
{
    if (!m_session)
        return;
    Json fields = { { "reason", reason } };
    if (m_session->incoming && m_myAnswerId)
        fields["aid"] = *m_myAnswerId;
    send(u"end"_s, std::move(fields));
}

void CallEngine::markOver(const QString& callId)
{
    if (isOver(callId))
        return;
    m_overIds.push_back(callId);
    // The oldest ids go first, so the list stays bounded however many calls the engine handles.
    while (m_overIds.size() > lim::kOverIds)
        m_overIds.pop_front();
}

bool CallEngine::isOver(const QString& callId) const
{
    return std::find(m_overIds.begin(), m_overIds.end(), callId) != m_overIds.end();
}

// Arms a slot, replacing the timer it held. The callback keeps a reference to the slot, so the
// slot must outlive the timer; here the slots are engine members. The slot is emptied before fn
// runs, so fn may arm it again without destroying the timer that is still calling it.
void CallEngine::arm(std::unique_ptr<ScheduledCall>& timer, std::chrono::milliseconds delay, std::function<void()> fn)
{
    timer = Clock::instance().schedule(delay, [&timer, fn = std::move(fn)] {
        // The handle goes once the event loop is back: its own timer is
        // still delivering this call.
        QTimer::singleShot(0, [spent = timer.release()] { delete spent; });
        fn();
    });
}

// The smaller id loses. With a1 and b2, the side holding a1 gets true and the other false, so both
// reach the same result without another message; equal ids give false on both sides.
bool CallEngine::glareLoses(const QString& mine, const QString& theirs)
{
    return mine < theirs;
}

TrackPtr CallEngine::localVideoTrack() const
{
    if (!m_localStream || m_localStream->videoTracks().empty())
        return nullptr;
    return m_localStream->videoTracks().front();
}

TrackPtr CallEngine::remoteVideoTrack() const
{
    // The stream already on show comes first; a pending one is used only while the renderer has
    // none.
    const StreamPtr shown = m_remoteRenderer ? m_remoteRenderer->source() : nullptr;
    const StreamPtr stream = shown ? shown : m_pendingRemoteStream;
    if (!stream || stream->tracks().empty())
        return nullptr;
    return stream->tracks().front();
}

QCoro::Task<> CallEngine::startCall(QString peer, bool video)
{
    // The ended phase is refused too, so a new call has to wait until the ended display has
    // returned the engine to idle.
    if (m_phase != CallPhase::idle)
        co_return;
    PlaybackArbiter::instance().stopAll();
    m_endedTimer.reset();
    m_endReason.reset();
    // Without a hideMyId callback the id is shown.
    const bool show = !(m_callbacks.hideMyId && m_callbacks.hideMyId());
    auto session = std::make_shared<CallSession>(newCallId(), false, peer, show, video);
    m_session = session;
    // Set before the first await, so a second startCall during setup stops at the check above.
    m_phase = CallPhase::outgoing;
    notifyListeners();
    log(u"start_out"_s, Json { { "call", shortCallId(session->callId) }, { "video", video } });
    startRing(false);

    const Watch live = watch(session);
    try {
        auto opening = openMedia(session, video);
        co_await std::move(opening);
        auto creating = createPc(session);
        co_await std::move(creating);
        // Held locally because releaseMedia can empty m_pc while the offer is being made.
        const PeerConnectionPtr pc = m_pc;
        auto describing = describeLocally(session, pc, true);
        const SessionDescription offer = co_await std::move(describing);
        logFingerprint(offer.sdp);
        // The key is created per call and travels in the offer as mk; without permission the field
        // is left out.
        if (mediaE2eeAllowed && mediaE2eeAllowed())
            session->mediaKey = MediaE2ee::newKey();
        Json fields = { { "sdp", { { "type", offer.type }, { "sdp", offer.sdp } } }, { "video", video },
            { "show", show }, { "ts", Clock::instance().nowMs() / 1000 }, { "rs", true } };
        if (session->mediaKey)
            fields["mk"] = MediaE2ee::encodeKey(*session->mediaKey);
        send(u"offer"_s, std::move(fields));
        // Armed after the offer is sent, so time spent opening media does not shorten the ringing.
        // The phase is checked again because the call may have moved on by the time it fires.
        arm(m_noAnswerTimer, lim::kOutgoingNoAnswer, [this] {
            if (m_phase != CallPhase::outgoing)
                return;
            sendEnd(u"timeout"_s);
            teardown(CallEndReason::noAnswer);
        });
    } catch (const CallAbandoned&) {
        // An abandoned call is logged but not failed, since whatever replaced or ended it has
        // dealt with the state. Once the engine is gone, not even the log may be touched.
        if (!live.engineGone())
            log(u"offer_abandoned"_s, Json { { "call", shortCallId(session->callId) } });
    } catch (const std::exception& error) {
        if (!live.engineGone())
            failCurrent(session, u"call_offer_fail"_s, QString::fromUtf8(error.what()));
    }
}

void CallEngine::failCurrent(const CallSessionPtr& session, const QString& errorAction, const QString& error)
{
    // A late error from an old call must not end the call that took its place, nor one already
    // ended.
    if (m_session != session || m_phase == CallPhase::ended || m_phase == CallPhase::idle)
        return;
    logError(errorAction, error);
    sendEnd(u"failed"_s);
    teardown(CallEndReason::failed);
}

QCoro::Task<> CallEngine::accept()
{
    PlaybackArbiter::instance().stopAll();
    if (m_phase != CallPhase::incoming || !m_session || !m_pendingOffer)
        co_return;
    const CallSessionPtr session = m_session;
    // Once the call is accepted, the unanswered limit no longer applies.
    m_noAnswerTimer.reset();
    // Leaving the incoming phase before the first await makes a second accept return at the check
    // above.
    m_phase = CallPhase::connecting;
    stopRing();
    notifyListeners();
    log(u"accept"_s, Json { { "call", shortCallId(session->callId) } });
    m_myAnswerId = newAnswerId();
    // Copied because teardown clears the member during an await, and the answer must carry the
    // same id as the accepting signal.
    const QString aid = *m_myAnswerId;
    send(u"accepting"_s, Json { { "aid", aid } });

    const Watch live = watch(session);
    try {
        auto opening = openMedia(session, session->video);
        co_await std::move(opening);
        auto creating = createPc(session);
        co_await std::move(creating);
        const PeerConnectionPtr pc = m_pc;
        // Copied for the same reason: teardown drops m_pendingOffer while the description is being
        // applied.
        const SessionDescription offer = *m_pendingOffer;
        logFingerprint(offer.sdp);
        auto applying = pc->setRemoteDescription(offer);
        co_await std::move(applying);
        // Each check comes before engine state is touched again, because the await may have let
        // another call take over. Without it the reset below could discard a newer call's offer.
        live.check(pc);
        m_pendingOffer.reset();
        // Remote candidates can be added only after the remote description is set, so the ones
        // held back follow it.
        auto draining = drainIce();
        co_await std::move(draining);
        live.check(pc);

        // Taken out of the engine at once, so the key is not left in m_offerKey whether or not
        // encryption starts.
        const std::optional<QByteArray> key = std::exchange(m_offerKey, std::nullopt);
        bool sealed = false;
        if (key && mediaE2eeAllowed && mediaE2eeAllowed()) {
            auto starting = startMediaE2ee(session, pc, *key);
            sealed = co_await std::move(starting);
        }
        live.check(pc);
        auto describing = describeLocally(session, pc, false);
        const SessionDescription answer = co_await std::move(describing);
        Json fields = { { "sdp", signal_fields::descriptionJson(answer) }, { "aid", aid }, { "rs", true } };
        // Confirms the key only if encryption really started; a missing key, a refusal or a failed
        // start leaves mk out of the answer.
        if (sealed)
            fields["mk"] = true;
        send(u"answer"_s, std::move(fields));
        armConnectTimeout();
    } catch (const CallAbandoned&) {
        if (!live.engineGone())
            log(u"accept_abandoned"_s, Json { { "call", shortCallId(session->callId) } });
    } catch (const std::exception& error) {
        if (!live.engineGone())
            failCurrent(session, u"call_accept_fail"_s, QString::fromUtf8(error.what()));
    }
}

void CallEngine::reject()
{
    if (m_phase != CallPhase::incoming || !m_session)
        return;
    send(u"reject"_s);
    // Declining counts as ended on this side, so teardown goes straight to idle.
    teardown(CallEndReason::declined, true);
}

void CallEngine::hangUp()
{
    if (!m_session)
        return;
    sendEnd(u"hangup"_s);
    teardown(CallEndReason::hangup, true);
}

void CallEngine::shutdown()
{
    if (m_session)
        sendEnd(u"hangup"_s);
    m_endedTimer.reset();
    // The phase is checked as well as the session, so a leftover non-idle phase is also cleared.
    if (m_session || m_phase != CallPhase::idle)
        teardown(CallEndReason::hangup, true);
}

void CallEngine::cancelTimers()
{
    m_noAnswerTimer.reset();
    m_icePrefetch.reset();
    m_connectTimer.reset();
    m_iceBatchTimer.reset();
    // Cleared with its timer, so candidates not yet sent cannot end up in the next call's batch.
    m_iceBatch = Json::array();
    m_inboundPollTimer.reset();
    m_reconnectTimer.reset();
    m_iceKickTimer.reset();
    m_restartRetryTimer.reset();
    m_screenWatchTimer.reset();
    m_consentTimer.reset();
}

// Ends the current call for whichever reason. mineEnded says that the user here ended it, which
// decides whether the ended phase is shown. The local session copy keeps the data alive for the
// callbacks after m_session is cleared.
void CallEngine::teardown(CallEndReason reason, bool mineEnded)
{
    cancelTimers();
    m_pcConnected = false;
    m_mediaUpSent = false;
    m_restartOutstanding = false;
    m_restartOffers.clear();
    m_peerRestarts = false;
    m_myAnswerId.reset();
    m_acceptedAnswerId.reset();

    const CallSessionPtr session = m_session;
    // Remembered before the session can go, so isOver still recognises the id afterwards.
    if (session)
        markOver(session->callId);
    stopRing();
    m_endReason = reason;
    m_peerAskedVideo = false;
    m_videoAskPending = false;
    // Recording stops before releaseMedia takes away the streams.
    if (session && session->recording && stopRecording)
        stopRecording();

    const bool connected = session && session->clock.everRan();
    // teardown can run twice for one call, for example when shutdown comes during the ended
    // display. The id is stored before the callback runs, so even a callback that throws is not
    // called again.
    if (session && m_loggedCallId != session->callId) {
        m_loggedCallId = session->callId;
        if (m_callbacks.recordCall) {
            try {
                m_callbacks.recordCall(*session, reason, session->clock.elapsedSeconds(Clock::instance().nowMs()));
            } catch (...) {
                // The call log's failure must not keep the call from ending.
            }
        }
    }
    releaseMedia();
    log(u"ended"_s, Json { { "reason", callEndReasonName(reason) } });

    // Hanging up after the clock has run, declining, or an answer elsewhere skips the ended
    // display. Hanging up before the call connected has mineEnded true but connected false, so it
    // still shows the ended phase.
    if ((mineEnded && (connected || reason == CallEndReason::declined)) || reason == CallEndReason::answeredElsewhere) {
        m_phase = CallPhase::idle;
        m_session.reset();
        notifyListeners();
        return;
    }
    // The session and the reason stay in place for the display until armEndedDisplay's timer
    // clears them.
    m_phase = CallPhase::ended;
    notifyListeners();
    armEndedDisplay();
}

// Returns the engine to idle after the display time. Until then startCall refuses new calls, and
// another teardown starts the wait afresh.
void CallEngine::armEndedDisplay()
{
    arm(m_endedTimer, lim::kEndedDisplay, [this] {
        m_endedTimer.reset();
        m_phase = CallPhase::idle;
        m_session.reset();
        m_endReason.reset();
        notifyListeners();
    });
}

namespace {

// Closes what a finished call held, after the engine let go of it: a new
// call may already be starting while the old media close.
QCoro::Task<> releaseInBackground(PeerConnectionPtr pc, StreamPtr local, std::shared_ptr<MediaE2ee> e2ee,
    std::shared_ptr<VideoRenderer> localRenderer, std::shared_ptr<VideoRenderer> remoteRenderer)
{
    // The parameters are owned by this coroutine, so it can finish without the engine, even if
    // that is destroyed during an await.
    try {
        if (local)
            local->dispose();
        if (e2ee) {
            auto disposing = e2ee->dispose();
            co_await std::move(disposing);
        }
        if (pc) {
            auto closing = pc->close();
            co_await std::move(closing);
        }
    } catch (...) {
        // A failure ends this group; the renderers still go.
    }
    for (const auto& renderer : { localRenderer, remoteRenderer }) {
        if (renderer) {
            // The stream is detached before the renderer is disposed, so the renderer holds no
            // source when it goes.
            renderer->setSource(nullptr);
            renderer->dispose();
        }
    }
}

} // namespace

// Empties the engine's media members first and closes the objects afterwards, so a new call finds
// clean slots. A repeated call finds null pointers and starts no coroutine, which lets the
// destructor run it after teardown.
void CallEngine::releaseMedia()
{
    AudioRouteWatcher::instance().removeListener(this);
    releaseScreen();
    forgetScreenSender();
    PeerConnectionPtr pc = std::move(m_pc);
    // Late signals from the old connection would otherwise act on the next call's state; the
    // encryption callback below is cut for the same reason.
    if (pc)
        pc->disconnect(this);
    std::shared_ptr<MediaE2ee> e2ee(std::move(m_e2ee));
    if (e2ee)
        e2ee->onFailure = nullptr;
    StreamPtr local = std::move(m_localStream);
    std::shared_ptr<VideoRenderer> localRenderer(std::move(m_localRenderer));
    std::shared_ptr<VideoRenderer> remoteRenderer(std::move(m_remoteRenderer));
    m_pendingRemoteStream.reset();
    m_pendingOffer.reset();
    m_offerKey.reset();
    // Candidates and the flag below belong to one connection; carried over, they would mix the old
    // call's network paths into the next.
    m_pendingRemoteCandidates.clear();
    m_remoteDescApplied = false;
    if (pc || local || e2ee || localRenderer || remoteRenderer) {
        auto releasing = releaseInBackground(
            std::move(pc), std::move(local), std::move(e2ee), std::move(localRenderer), std::move(remoteRenderer));
        // The task is dropped without waiting; the coroutine carries on by itself with the objects
        // moved into it.
        Q_UNUSED(releasing);
    }
}

} // namespace velkani
