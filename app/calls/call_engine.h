#pragma once

// The state machine of the one current one-to-one voice or video call: it
// places, rings, answers and ends calls, talks to the peer's devices only
// through call signals handed to `send`, and owns the call's media (local
// stream, renderers, peer connection, media encryption), its timers and its
// ring. Every step that waits re-checks afterwards that its call, phase and
// peer connection are still the current ones. Main thread only.

#include "app/calls/audio_route.h"
#include "app/calls/call_phase.h"
#include "app/calls/call_ring_player.h"
#include "app/calls/call_session.h"
#include "app/calls/media/media_engine.h"
#include "app/calls/media_e2ee.h"
#include "app/util/change_notifier.h"
#include "app/util/clock.h"
#include "app/util/json.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velkani {

class IcePrefetch;

// How the engine reaches the application state. `send` is never awaited.
struct CallEngineCallbacks {
    // Peer account id, signal.
    std::function<void(const QString&, const Json&)> send;
    // Category, action, data.
    std::function<void(const QString&, const QString&, const Json&)> log;
    std::function<bool()> hideMyId;
    std::function<bool()> noiseCancel;
    // Writes the call-log entry of a finished call: session, reason, seconds.
    std::function<void(const CallSession&, CallEndReason, qint64)> recordCall;
    std::function<void()> raiseSurface;
    std::function<void()> lowerSurface;
    // The ringtone's sound id for an incoming call: peer, show flag.
    std::function<QString(const QString&, bool)> ringtoneFor;
    // The current STUN and TURN servers as a list of ICE-server maps.
    std::function<QCoro::Task<Json>()> iceServers;
};

// Deployment values of the engine.
struct CallEngineSettings {
    // STUN URLs used when no ICE servers can be had; empty in tests.
    QStringList fallbackStunUrls;

    // VELKANI_CALL_FALLBACK_STUN (comma-separated) over the build setting.
    static CallEngineSettings fromEnvironment();
};

// The media engine the default factories reach; asked on first use.
using MediaEngineSource = std::function<MediaEngine&()>;

class CallEngine : public ChangeNotifier {
    Q_OBJECT
public:
    CallEngine(CallEngineCallbacks callbacks, MediaEngineSource media, CallEngineSettings settings = {},
        QObject* parent = nullptr);
    ~CallEngine() override;

    // Hooks the application state sets after construction.
    std::function<bool()> canRecord;
    std::function<bool()> blocksRecording;
    std::function<void()> startRecording;
    std::function<void()> stopRecording;
    // Why ("over", "busy", "stale"), call id: an offer that did not ring.
    std::function<void(const QString&, const QString&)> onOfferDropped;
    std::function<bool()> groupCallBusy;
    std::function<bool()> mediaE2eeAllowed;
    std::function<void()> onReconnecting;
    // Answers a call that won a glare in place of `accept`.
    std::function<void()> onGlareAnswer;
    std::function<bool()> nativeRings;
    std::function<void(const QString&)> startNativeRing;
    std::function<std::optional<QString>(const QString&)> ringbackFor;
    // Default: the media engine's peer connection for {"iceServers", "sdpSemantics"}.
    std::function<QCoro::Task<PeerConnectionPtr>(Json)> peerConnectionFactory;
    // Default: the media engine's user media for the constraints.
    std::function<QCoro::Task<StreamPtr>(Json)> mediaFactory;

    CallPhase phase() const { return m_phase; }
    bool idle() const { return m_phase == CallPhase::idle; }
    const CallSessionPtr& session() const { return m_session; }
    std::optional<CallEndReason> endReason() const { return m_endReason; }
    VideoRenderer* localRenderer() const { return m_localRenderer.get(); }
    VideoRenderer* remoteRenderer() const { return m_remoteRenderer.get(); }
    bool peerAskedVideo() const { return m_peerAskedVideo; }
    bool videoAskPending() const { return m_videoAskPending; }
    TrackPtr localVideoTrack() const;
    TrackPtr remoteVideoTrack() const;
    const PeerConnectionPtr& peerConnection() const { return m_pc; }
    // The call's media encryption while it has one.
    const MediaE2ee* mediaE2ee() const { return m_e2ee.get(); }
    // The ring or ringback playing now.
    const std::optional<SoundSource>& ringPlaying() const { return m_ringPlayer.playing(); }

    // Places a call while idle; ignored otherwise.
    QCoro::Task<> startCall(QString peer, bool video = false);
    // Answers the ringing call; ignored unless an offer rings.
    QCoro::Task<> accept();
    void reject();
    void hangUp();
    // Ends any call at once.
    void shutdown();
    // Processes one received call signal; started without being awaited.
    QCoro::Task<> handleCtl(QString from, Json signal);
    // Plays the engine's own ringtone though a system surface was to ring.
    void ringLocallyAnyway();
    // The system audio session became active or inactive.
    void onNativeAudioActive(bool active);

    // In-call controls; each change ends with a notification.
    void toggleMute();
    // Video calls only: the camera off or on, told to the peer with "cam".
    void toggleVideo();
    // Moves the camera track to the next camera; a failure changes nothing.
    QCoro::Task<> switchCamera();
    // Asks the peer to turn the connected voice call into a video call.
    void requestVideoUpgrade();
    QCoro::Task<> respondVideoUpgrade(bool accept);
    // Shares the first screen of the desktop; a sentence for the user when
    // it cannot, with the call left as it was.
    QCoro::Task<std::optional<QString>> startScreenShare();
    QCoro::Task<> stopScreenShare();
    QCoro::Task<std::vector<AudioRouteOption>> availableAudioRoutes();
    QCoro::Task<> setAudioRoute(AudioRouteOption option);
    // The route the system reports (phones; nothing reports it here).
    void onNativeAudioRoute(bool headset, bool speaker);

    // Recording consent. The asking side records only after the peer's
    // "rec_ok"; the recorder reports back through setLocalRecording and
    // reportRecordingFailed. Each change ends with a notification.
    // Asks the peer for consent; false when it cannot ask now.
    bool requestRecording();
    // Answers the peer's request; the no-export condition counts only when
    // the request offered it.
    void respondRecording(bool allow, bool noExport = false);
    void withdrawRecordingConsent();
    // The recorder started (true) or stopped (false); false when a start
    // is not allowed now. Told to the peer.
    bool setLocalRecording(bool on);
    void reportRecordingFailed(const QString& why);

    // True when my call id sorts before theirs: mine gives way.
    static bool glareLoses(const QString& mine, const QString& theirs);
    static SoundSource ringbackSource(const std::optional<QString>& soundId);

private:
    class Watch;
    Watch watch(const CallSessionPtr& session) const;

    void log(const QString& action, const Json& data = Json::object()) const;
    void logError(const QString& action, const QString& error) const;
    void send(const QString& kind, Json fields = Json::object());
    void sendTo(const QString& peer, const QString& callId, const QString& kind, Json fields = Json::object());
    void sendEnd(const QString& reason);
    void markOver(const QString& callId);
    bool isOver(const QString& callId) const;
    void teardown(CallEndReason reason, bool mineEnded = false);
    void releaseMedia();
    void armEndedDisplay();
    void arm(std::unique_ptr<ScheduledCall>& timer, std::chrono::milliseconds delay, std::function<void()> fn);
    void cancelTimers();
    void failCurrent(const CallSessionPtr& session, const QString& errorAction, const QString& error);

    // Ringing.
    void ringIn(std::optional<qint64> ageS);
    void startRing(bool incoming, std::optional<QString> sound = std::nullopt);
    void stopRing();

    // Signals.
    QCoro::Task<> handleOffer(QString from, QString id, Json signal);
    void ringOffer(const QString& from, const QString& id, const Json& signal, std::optional<qint64> ageS);
    QCoro::Task<> handleCurrent(QString kind, Json signal);
    QCoro::Task<> handleAnswer(Json signal);
    QCoro::Task<> takeAnswer(Json signal);
    void handleEnd(const Json& signal);
    // Kinds of the media controls, ICE restarts and recording consent.
    QCoro::Task<> handleMediaControl(QString kind, Json signal);
    QCoro::Task<> handleRestart(QString kind, Json signal);
    void handleRecording(const QString& kind, const Json& signal);

    // Media and the peer connection.
    QCoro::Task<> openMedia(CallSessionPtr session, bool video);
    QCoro::Task<> createPc(CallSessionPtr session);
    QCoro::Task<Json> resolveIceServers();
    void installHandlers(const PeerConnectionPtr& pc);
    void onConnectionState(PeerConnectionState state);
    void onConnected();
    void onLocalCandidate(const IceCandidate& candidate);
    void onRemoteTrack(const TrackEvent& event);

    // Reconnecting and ICE restarts; the caller makes every restart offer.
    void enterReconnecting(
        const CallSessionPtr& session, const QString& why, std::optional<std::chrono::milliseconds> kickDelay);
    void kickRestart(const CallSessionPtr& session, std::chrono::milliseconds delay);
    QCoro::Task<> restartIce(QString why);
    QCoro::Task<> refreshIceConfig(PeerConnectionPtr pc);
    QCoro::Task<> onRestartAnswer(CallSessionPtr session, Json signal);
    void onRestartOffer(const CallSessionPtr& session, Json signal);
    QCoro::Task<> runRestartOffers();
    QCoro::Task<> applyRestartOffer(CallSessionPtr session, Json signal);
    void logRestartFail(const std::exception& error, const QString& role) const;
    // Creates an offer (or an answer) and sets it as the local description,
    // checking after each wait that the call and `pc` are still current.
    QCoro::Task<SessionDescription> describeLocally(CallSessionPtr session, PeerConnectionPtr pc, bool offer);
    QCoro::Task<> addRemoteCandidate(Json candidate);
    QCoro::Task<> drainIce();
    void parkEarlyIce(const QString& callId, const Json& signal);
    void flushIce();
    void logCandidate(const QString& action, const QString& candidate) const;
    void logFingerprint(const QString& sdp) const;
    void armConnectTimeout();
    void maybeMediaUp();
    void startClock(const CallSessionPtr& session, const QString& why);
    void pollInboundAudio(CallSessionPtr session, int polls);
    QCoro::Task<> checkInboundAudio(CallSessionPtr session, int polls);
    QCoro::Task<qint64> inboundAudioPackets();
    // The sum of a counter over the statistics reports of that type and kind;
    // 0 without a connection or when the statistics fail.
    QCoro::Task<qint64> statsTotal(QString type, QString kind, QString counter);
    QCoro::Task<bool> startMediaE2ee(CallSessionPtr session, PeerConnectionPtr pc, QByteArray key);
    // Covers senders and receivers added since the last sync.
    QCoro::Task<> mediaE2eeSync();
    void mediaE2eeFallback(const CallSessionPtr& session, const QString& why, bool tell = true);
    Json mediaConstraints(bool video) const;
    void onAudioDevicesChanged(bool headsetPresent);

    // Switching to video and the peer's renegotiations.
    QCoro::Task<> startVideoUpgrade();
    QCoro::Task<> enableLocalVideo();
    void showPendingRemoteStream();
    // Sends `kind` with a fresh offer of the connection.
    QCoro::Task<> sendRenegotiation(CallSessionPtr session, PeerConnectionPtr pc, QString kind);
    // The peer's offer of its camera, or of its screen, and its answer to ours.
    QCoro::Task<> answerRenegotiation(SessionDescription offer, bool screen);
    QCoro::Task<> takeRenegotiatedAnswer(SessionDescription answer, bool screen);

    // The screen share.
    QCoro::Task<std::optional<QString>> shareScreen(CallSessionPtr session, PeerConnectionPtr pc);
    void watchScreenFrames(CallSessionPtr session, qint64 baseline, int polls);
    QCoro::Task<> checkScreenFrames(CallSessionPtr session, qint64 baseline, int polls);
    QCoro::Task<qint64> videoFramesEncoded();
    void releaseScreen();
    void forgetScreenSender();

    CallEngineCallbacks m_callbacks;
    MediaEngineSource m_media;
    CallEngineSettings m_settings;

    CallPhase m_phase = CallPhase::idle;
    CallSessionPtr m_session;
    std::optional<CallEndReason> m_endReason;
    bool m_peerAskedVideo = false;
    bool m_videoAskPending = false;

    PeerConnectionPtr m_pc;
    StreamPtr m_localStream;
    StreamPtr m_pendingRemoteStream;
    std::optional<SessionDescription> m_pendingOffer;
    std::optional<QByteArray> m_offerKey;
    std::unique_ptr<MediaE2ee> m_e2ee;
    std::unique_ptr<VideoRenderer> m_localRenderer;
    std::unique_ptr<VideoRenderer> m_remoteRenderer;

    std::deque<QString> m_overIds;
    std::map<QString, std::vector<Json>> m_earlyIce;
    std::map<QString, qint64> m_earlyIceAt;
    std::optional<QString> m_glareCallId;
    std::optional<QString> m_loggedCallId;
    std::optional<QString> m_myAnswerId;
    std::optional<QString> m_acceptedAnswerId;
    bool m_peerRestarts = false;
    bool m_restartOutstanding = false;
    bool m_restartBusy = false;
    // Numbers every restart offer of the engine's life.
    int m_restartCount = 0;
    // Restart offers waiting to be applied one after another, in arrival order.
    std::deque<std::pair<CallSessionPtr, Json>> m_restartOffers;
    bool m_restartOffersRunning = false;
    bool m_remoteDescApplied = false;
    std::vector<IceCandidate> m_pendingRemoteCandidates;
    Json m_iceBatch = Json::array();
    bool m_pcConnected = false;
    bool m_mediaUpSent = false;
    bool m_nativeAudioActive = true;

    StreamPtr m_screenStream;
    TrackPtr m_screenTrack;
    // The video sender that carries the screen; kept for the next share of
    // the same call, with whether the share added it.
    SenderPtr m_screenSender;
    bool m_screenSenderAdded = false;
    TrackPtr m_savedCameraTrack;
    bool m_screenStarting = false;
    std::unique_ptr<ScheduledCall> m_screenWatchTimer;

    bool m_ringing = false;
    bool m_ringLocally = false;
    std::optional<QString> m_ringSound;
    CallRingPlayer m_ringPlayer;
    std::shared_ptr<IcePrefetch> m_icePrefetch;

    std::unique_ptr<ScheduledCall> m_noAnswerTimer;
    std::unique_ptr<ScheduledCall> m_endedTimer;
    std::unique_ptr<ScheduledCall> m_connectTimer;
    std::unique_ptr<ScheduledCall> m_iceBatchTimer;
    std::unique_ptr<ScheduledCall> m_inboundPollTimer;
    std::unique_ptr<ScheduledCall> m_reconnectTimer;
    std::unique_ptr<ScheduledCall> m_iceKickTimer;
    std::unique_ptr<ScheduledCall> m_restartRetryTimer;
    // The 20 s of a consent I gave, until the peer's recorder starts.
    std::unique_ptr<ScheduledCall> m_consentTimer;

    // Expires with the engine; coroutines check it after each wait.
    std::shared_ptr<const bool> m_life = std::make_shared<const bool>(true);
};

} // namespace velkani
