/*
 * Changes a call that is already under way: mute, camera, audio route, and the renegotiations that
 * bring in video or the peer's screen. A voice call becomes a video call through signals: one side
 * asks with vreq, the other replies vok or vno, and on vok the asker adds its camera and sends a
 * reoffer. The receiver of that offer applies it, adds its own camera and sends back a reanswer.
 * The session and peer connection are noted before a wait and compared afterwards, because the
 * call may have ended or been replaced in between.
 */
#include "app/calls/call_engine.h"
#include "app/calls/call_engine_watch.h"
#include "app/calls/call_ids.h"
#include "app/calls/call_signal_fields.h"

using namespace Qt::StringLiterals;

namespace velkani {

using signal_fields::descriptionJson;

// Muting disables the audio tracks but leaves them on the connection, so no new offer is needed.
// Without a local stream there is nothing to mute, and the flag stays as it was.
void CallEngine::toggleMute()
{
    if (!m_session || !m_localStream)
        return;
    m_session->muted = !m_session->muted;
    for (const TrackPtr& track : m_localStream->audioTracks())
        track->setEnabled(!m_session->muted);
    notifyListeners();
}

void CallEngine::toggleVideo()
{
    if (!m_session || !m_session->video || !m_localStream)
        return;
    m_session->cameraOn = !m_session->cameraOn;
    for (const TrackPtr& track : m_localStream->videoTracks())
        track->setEnabled(m_session->cameraOn);
    log(m_session->cameraOn ? u"video_on"_s : u"video_off"_s);
    send(u"cam"_s, Json { { "on", m_session->cameraOn } });
    notifyListeners();
}

QCoro::Task<> CallEngine::switchCamera()
{
    const CallSessionPtr session = m_session;
    if (!session || !session->video || !m_localStream || m_localStream->videoTracks().empty())
        co_return;
    const Watch live = watch(session);
    bool switched = false;
    try {
        auto switching = m_media().devices().switchCamera(m_localStream->videoTracks().front());
        switched = co_await std::move(switching);
    } catch (const std::exception&) {
        // A thrown error counts the same as a switch that was refused: the flag for the front
        // camera keeps its value.
        switched = false;
    }
    if (!switched || !live.live())
        co_return;
    session->frontCamera = !session->frontCamera;
    log(u"camera_flip"_s, Json { { "front", session->frontCamera } });
    notifyListeners();
}

void CallEngine::requestVideoUpgrade()
{
    if (!m_session || m_phase != CallPhase::active || m_session->video)
        return;
    // Set before the request goes out, because handleMediaControl acts on vok or vno only while
    // this flag is set. An answer nobody asked for therefore cannot turn the camera on.
    m_videoAskPending = true;
    send(u"vreq"_s);
    log(u"vreq_out"_s, Json { { "call", shortCallId(m_session->callId) } });
    notifyListeners();
}

QCoro::Task<> CallEngine::respondVideoUpgrade(bool accept)
{
    if (!m_session || !m_peerAskedVideo)
        co_return;
    // Cleared first, so a second response to the same request sends nothing. Accepting does not
    // open the camera here; that happens in answerRenegotiation, once the peer's reoffer arrives.
    m_peerAskedVideo = false;
    send(accept ? u"vok"_s : u"vno"_s);
    notifyListeners();
}

QCoro::Task<std::vector<AudioRouteOption>> CallEngine::availableAudioRoutes()
{
    return desktopAudioOutputs(m_media().devices());
}

QCoro::Task<> CallEngine::setAudioRoute(AudioRouteOption option)
{
    const CallSessionPtr session = m_session;
    if (!session)
        co_return;
    auto selecting = selectDesktopAudioOutput(m_media().devices(), option);
    const bool selected = co_await std::move(selecting);
    // The route is stored only after the output was really selected and if the same call is still
    // current, so a failed choice leaves the session showing the former route.
    if (!selected || m_session != session)
        co_return;
    session->outputDeviceId = option.deviceId;
    session->route = option.route;
    notifyListeners();
}

void CallEngine::onNativeAudioRoute(bool headset, bool speaker)
{
    if (!m_session)
        return;
    // A headset wins over the speaker, and the earpiece is what remains: headset false with
    // speaker true gives speaker, both false gives earpiece.
    const AudioRoute route = headset ? AudioRoute::headset : speaker ? AudioRoute::speaker : AudioRoute::earpiece;
    if (route == m_session->route && speaker == m_session->speakerOn)
        return;
    m_session->route = route;
    m_session->speakerOn = route == AudioRoute::speaker;
    log(u"audio_route_native"_s, Json { { "route", audioRouteName(route) } });
    notifyListeners();
}

void CallEngine::onAudioDevicesChanged(bool headsetPresent)
{
    if (!m_session)
        return;
    if (headsetPresent && m_session->route != AudioRoute::headset) {
        // Routing to a Bluetooth device is the phone's own; here the media
        // engine plays where the chosen output is.
        m_session->route = AudioRoute::headset;
        m_session->speakerOn = false;
    } else if (!headsetPresent && m_session->route == AudioRoute::headset) {
        // Losing the headset falls back to the defaults openMedia uses: a video call goes to the
        // speaker, a voice call to the earpiece.
        m_session->speakerOn = m_session->video;
        m_session->route = m_session->video ? AudioRoute::speaker : AudioRoute::earpiece;
    } else {
        // Nothing to follow here: the headset was already the route, or none is present and the
        // route was not a headset, so a chosen speaker stays chosen.
        return;
    }
    log(u"audio_route_follow"_s, Json { { "route", audioRouteName(m_session->route) } });
    notifyListeners();
}

QCoro::Task<> CallEngine::handleMediaControl(QString kind, Json signal)
{
    // Needs a current session; it is read at once without a null check.
    const CallSessionPtr session = m_session;
    const QString call = shortCallId(session->callId);
    const std::optional<SessionDescription> description = signal_fields::descriptionAt(signal);
    if (kind == u"vreq"_s) {
        if (m_phase == CallPhase::active && !session->video) {
            m_peerAskedVideo = true;
            log(u"vreq_in"_s, Json { { "call", call } });
            notifyListeners();
        }
    } else if (kind == u"vno"_s) {
        if (m_videoAskPending) {
            m_videoAskPending = false;
            log(u"vreq_declined"_s);
            notifyListeners();
        }
    } else if (kind == u"vok"_s) {
        if (m_videoAskPending) {
            // Cleared before the wait, so a second vok that arrives while the camera is opening
            // does not start another upgrade.
            m_videoAskPending = false;
            auto upgrading = startVideoUpgrade();
            co_await std::move(upgrading);
        }
    } else if (kind == u"reoffer"_s || kind == u"reanswer"_s || kind == u"sreoffer"_s || kind == u"sreanswer"_s) {
        if (!description || !m_pc)
            co_return;
        // The peer switches the call to video ("re…") or adds its screen ("sre…").
        const bool screen = kind.startsWith(u's');
        const Watch live = watch(session);
        try {
            // The first letter tells screen from camera and the ending tells the role: "sreoffer"
            // is a screen offer to be answered, "reanswer" is the reply to our own camera offer.
            auto taking = kind.endsWith(u"offer"_s) ? answerRenegotiation(*description, screen)
                                                    : takeRenegotiatedAnswer(*description, screen);
            co_await std::move(taking);
        } catch (const CallAbandoned&) {
            // A call that ended during the wait is not a failed renegotiation, so this passes on
            // without an error entry.
            throw;
        } catch (const std::exception& error) {
            if (live.live())
                logError(screen ? u"screen_fail"_s : u"upgrade_fail"_s, failureText(error));
        }
    } else if (kind == u"screen_on"_s || kind == u"screen_off"_s) {
        session->peerSharingScreen = kind == u"screen_on"_s;
        log(kind, Json { { "call", call } });
        notifyListeners();
    }
}

QCoro::Task<> CallEngine::startVideoUpgrade()
{
    const CallSessionPtr session = m_session;
    const PeerConnectionPtr pc = m_pc;
    if (!session || !pc)
        co_return;
    const Watch live = watch(session);
    try {
        // The camera track must be on the connection before the offer is created, or the offer
        // would not describe it.
        auto enabling = enableLocalVideo();
        co_await std::move(enabling);
        live.check(pc);
        auto offering = sendRenegotiation(session, pc, u"reoffer"_s);
        co_await std::move(offering);
        // Marked as video only once the offer has been sent; if the camera or the offer fails, the
        // session stays a voice call.
        session->video = true;
        session->cameraOn = true;
        notifyListeners();
    } catch (const CallAbandoned&) {
        throw;
    } catch (const std::exception& error) {
        if (live.live())
            logError(u"upgrade_fail"_s, failureText(error));
    }
}

QCoro::Task<> CallEngine::sendRenegotiation(CallSessionPtr session, PeerConnectionPtr pc, QString kind)
{
    auto describing = describeLocally(session, pc, true);
    const SessionDescription offer = co_await std::move(describing);
    // No further check is needed here: describeLocally has just made sure that the call and
    // connection are current, and sending does not wait.
    send(kind, Json { { "sdp", descriptionJson(offer) } });
}

// The order matters. The remote offer comes first because it creates the receivers, the encryption
// sync then covers them, and our camera is added before the answer is created so that the answer
// includes it.
QCoro::Task<> CallEngine::answerRenegotiation(SessionDescription offer, bool screen)
{
    const CallSessionPtr session = m_session;
    const PeerConnectionPtr pc = m_pc;
    const Watch live = watch(session);
    auto applying = pc->setRemoteDescription(offer);
    co_await std::move(applying);
    live.check(pc);
    auto syncing = mediaE2eeSync();
    co_await std::move(syncing);
    live.check(pc);
    if (screen) {
        // A voice call has no remote renderer. The peer's screen stream may already be parked by
        // onRemoteTrack, so the renderer is created first and then given that stream.
        if (!m_remoteRenderer) {
            m_remoteRenderer = m_media().createVideoRenderer();
            m_remoteRenderer->initialize();
        }
        showPendingRemoteStream();
    } else {
        auto enabling = enableLocalVideo();
        co_await std::move(enabling);
        live.check(pc);
    }
    auto describing = describeLocally(session, pc, false);
    const SessionDescription answer = co_await std::move(describing);
    send(screen ? u"sreanswer"_s : u"reanswer"_s, Json { { "sdp", descriptionJson(answer) } });
    if (screen) {
        session->peerSharingScreen = true;
        log(u"screen_in"_s, Json { { "role", "answerer" } });
    } else {
        session->video = true;
        session->cameraOn = true;
        log(u"upgraded_video"_s, Json { { "role", "answerer" } });
    }
    notifyListeners();
}

QCoro::Task<> CallEngine::takeRenegotiatedAnswer(SessionDescription answer, bool screen)
{
    const CallSessionPtr session = m_session;
    const PeerConnectionPtr pc = m_pc;
    const Watch live = watch(session);
    auto applying = pc->setRemoteDescription(answer);
    co_await std::move(applying);
    live.check(pc);
    // What the answerer added (its camera) arrives on receivers not sealed yet.
    auto syncing = mediaE2eeSync();
    co_await std::move(syncing);
    live.check(pc);
    // The session's video flag is not touched here, since startVideoUpgrade sets it when the offer
    // has gone out.
    log(screen ? u"screen_out"_s : u"upgraded_video"_s, Json { { "role", "offerer" } });
    notifyListeners();
}

QCoro::Task<> CallEngine::enableLocalVideo()
{
    const CallSessionPtr session = m_session;
    const PeerConnectionPtr pc = m_pc;
    // A stream that already has a video track ends this early, so a repeated offer does not open
    // the camera twice.
    if (!m_localStream || !pc || !m_localStream->videoTracks().empty())
        co_return;
    const Watch live = watch(session);
    Json constraints = mediaConstraints(true);
    // The microphone is already running in m_localStream; only the camera is requested.
    constraints["audio"] = false;
    auto opening = m_media().devices().getUserMedia(std::move(constraints));
    const StreamPtr camera = co_await std::move(opening);
    if (!live.live() || m_pc != pc || !m_localStream) {
        // Nothing else holds this stream yet, so it is released here before giving up; a plain
        // check would throw and leave it undisposed.
        if (camera)
            camera->dispose();
        throw CallAbandoned();
    }
    if (!camera || camera->tracks().empty())
        throw std::runtime_error("no camera track");
    const TrackPtr track = camera->tracks().front();
    m_localStream->addTrack(track);
    auto adding = pc->addTrack(track, m_localStream);
    co_await std::move(adding);
    live.check(pc);
    // The new camera sender was not there at the last sync, so the encryption has to be extended
    // to it.
    auto syncing = mediaE2eeSync();
    co_await std::move(syncing);
    live.check(pc);
    if (!m_localRenderer) {
        m_localRenderer = m_media().createVideoRenderer();
        m_localRenderer->initialize();
    }
    m_localRenderer->setSource(m_localStream);
    if (!m_remoteRenderer) {
        m_remoteRenderer = m_media().createVideoRenderer();
        m_remoteRenderer->initialize();
    }
    showPendingRemoteStream();
    session->speakerOn = true;
    session->route = AudioRoute::speaker;
}

void CallEngine::showPendingRemoteStream()
{
    if (!m_remoteRenderer || !m_pendingRemoteStream)
        return;
    // Taking the stream out of the member shows it once. Without a renderer it stays parked for a
    // later call of this method.
    m_remoteRenderer->setSource(std::exchange(m_pendingRemoteStream, nullptr));
    log(u"remote_video"_s);
}

} // namespace velkani
