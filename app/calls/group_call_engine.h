#pragma once

// This device's part in group voice and video calls, and the registry of
// the group calls it has heard of (at most one per group). A group call is a
// full mesh: every member in the call keeps one peer connection (a leg) to
// every other member in it, and all signalling travels as group call
// signals the application state carries inside the group. The member
// already in a call offers to each member who joins after it; the joiner
// only answers. One microphone capture feeds every leg, and the media
// engine mixes the legs' audio into one output. Work for one member runs in
// that member's chain, and every step re-checks after each wait that its
// leg, the phase and the call are still current. Main thread only.

#include "app/calls/audio_route.h"
#include "app/calls/call_engine.h"
#include "app/calls/call_phase.h"
#include "app/calls/group_call_info.h"
#include "app/calls/media/media_engine.h"
#include "app/calls/media_e2ee.h"
#include "app/crypto/session/serial_lock.h"
#include "app/util/change_notifier.h"
#include "app/util/clock.h"
#include "app/util/json.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace velkani {

// Thrown by a leg operation that has nothing to work on any more.
class GroupCallLegError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a received offer does to the sender's leg.
enum class GroupOfferAction { apply, replace, ignore };

// The step a leg that is down takes next.
enum class GroupLegRecovery { wait, iceRestart, rebuild, giveUp };

class GroupCallEngine : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr int kVideoCap = 4;
    static constexpr int kVoiceCap = 8;
    static constexpr qint64 kEndNoticeMs = 10'000;
    static constexpr qint64 kStaleCallS = 7'200;
    // A last member leaving this soon after the start also ends the rings.
    static constexpr qint64 kRingingWindowS = 75;
    static constexpr std::chrono::seconds kNoAnswer { 60 };
    static constexpr std::chrono::seconds kLiveness { 30 };
    static constexpr std::chrono::milliseconds kIceBatch { 250 };
    static constexpr std::chrono::seconds kSampleEvery { 15 };
    static constexpr std::chrono::seconds kRepairAfterSignal { 15 };
    static constexpr std::chrono::seconds kRepairAfterDisconnect { 4 };
    static constexpr int kGiveUpAfter = 5;
    static constexpr int kRetryCandidates = 32;

    // Group id, signal, requested wake class (none: no wake of its own).
    using SendSignal = std::function<QCoro::Task<>(QString, Json, std::optional<QString>)>;
    using Log = std::function<void(const QString&, const QString&, const Json&)>;

    // One peer connection to one other member of the call.
    struct Leg {
        PeerConnectionPtr pc;
        std::unique_ptr<VideoRenderer> remoteRenderer;
        StreamPtr remoteStream;
        SenderPtr videoSender;
        bool connected = false;
        bool iceConnected = false;
        bool remoteSet = false;
        std::vector<Json> pendingCands;
        std::vector<Json> outCands;
        std::unique_ptr<ScheduledCall> iceFlushTimer;
        bool offerer = false;
        std::optional<QByteArray> mediaKey;
        std::shared_ptr<MediaE2ee> e2ee;
        bool e2eeOff = false;
        bool offerOut = false;
        int repairs = 0;
        std::unique_ptr<ScheduledCall> repairTimer;
        std::vector<Json> retryCands;
    };
    using LegPtr = std::shared_ptr<Leg>;

    GroupCallEngine(std::function<QCoro::Task<Json>()> iceServers, Log log,
        std::function<std::optional<QString>()> myId, SendSignal sendSignal, MediaEngineSource media,
        CallEngineSettings settings = {}, QObject* parent = nullptr);
    ~GroupCallEngine() override;

    // Hooks the application state sets after construction.
    std::function<QCoro::Task<PeerConnectionPtr>(Json)> createPeerConnection;
    std::function<QCoro::Task<StreamPtr>(Json)> openUserMedia;
    std::function<bool()> otherCallBusy;
    std::function<void(const QString&)> ringDone;
    std::function<void(const GroupCallRecord&)> onCallRecord;
    std::function<bool()> mediaE2eeAllowed;

    GroupCallPhase phase() const { return m_phase; }
    bool active() const { return m_phase == GroupCallPhase::active; }
    bool entering() const { return m_entering; }
    const std::optional<QString>& gid() const { return m_gid; }
    const std::optional<QString>& cid() const { return m_cid; }
    bool video() const { return m_video; }
    bool muted() const { return m_muted; }
    bool speakerOn() const { return m_speakerOn; }
    AudioRoute audioRoute() const { return m_audioRoute; }
    bool cameraOn() const { return m_cameraOn; }
    bool cameraStarting() const { return m_cameraStarting; }
    const QSet<QString>& mutedPeers() const { return m_mutedPeers; }
    const QSet<QString>& cameraOffPeers() const { return m_cameraOffPeers; }
    const QSet<QString>& cameraOnPeers() const { return m_cameraOnPeers; }
    const QSet<QString>& sharingPeers() const { return m_sharingPeers; }
    const std::map<QString, LegPtr>& legs() const { return m_legs; }
    VideoRenderer* localRenderer() const { return m_localRenderer.get(); }
    const std::optional<QString>& audioOutputId() const { return m_audioOutputId; }
    bool screenSharing() const { return m_screenSharing; }
    bool screenLive() const { return m_screenLive; }
    const std::optional<QString>& screenNotice() const { return m_screenNotice; }
    const QString& screenScope() const { return m_screenScope; }

    // Recording consent: this device records only when every member with a
    // leg agreed in my consent round; a joiner pauses the series until it
    // agrees too, and a withdrawal ends it. What the record button and the
    // consent card read:
    bool recording() const { return m_recording; }
    const std::optional<QString>& recordingBy() const { return m_recordingBy; }
    bool consentRoundOpen() const { return m_consentRoundOpen; }
    bool recordingPaused() const { return m_recordingPaused; }
    const std::optional<QString>& pausedFor() const { return m_pausedFor; }
    const QString& pauseWhy() const { return m_pauseWhy; }
    bool consentAsked() const { return m_consentAsked; }
    bool consentGiven() const { return m_consentGiven; }
    bool noExportRequested() const { return m_noExportRequested; }
    // The member whose consent request waits for my answer, and whether it
    // offers the in-app-only choice.
    const std::optional<QString>& consentAskedBy() const { return m_consentAskedBy; }
    bool noExportOffered() const { return m_noExportOffered; }
    const std::optional<QString>& recordingNotice() const { return m_recordingNotice; }
    // Someone else records, or the paused series is not mine.
    bool recordingHeldByOther() const;
    bool peerRecording() const;
    const QSet<QString>& recordingBlockedBy() const { return m_recordingBlockedBy; }
    bool autoTranscribe() const { return m_autoTranscribe; }
    bool autoSummarize() const { return m_autoSummarize; }
    std::function<bool()> recordingAvailable;
    std::function<bool()> blocksRecording;
    // The application state's recorder: start a part; stop it (paused, reason).
    std::function<void()> startRecording;
    std::function<void(bool, const QString&)> stopRecording;

    static constexpr std::chrono::seconds kConsentRound { 30 };
    // Opens a consent round; false when it is not allowed now.
    bool requestGroupRecording();
    void respondGroupRecording(bool agree, bool noExport = false);
    // Asks again the member my series was paused for.
    bool resumeGroupRecording();
    void withdrawGroupRecordingConsent();
    // The recorder started (true) or stopped (false); a start is refused
    // unless every asked member agreed.
    bool setGroupRecording(bool on);
    void reportGroupRecordingFailed(const QString& reason);
    // Turning transcription off also turns the summary off.
    void setAutoTranscribe(bool on);
    void setAutoSummarize(bool on);

    QCoro::Task<bool> start(QString groupId, bool video);
    QCoro::Task<bool> join(QString groupId, bool openCamera = true);
    QCoro::Task<> leave();
    QCoro::Task<> shutdown();

    // The group's known call, after pruning it when stale.
    std::optional<GroupCallInfo> infoFor(const QString& groupId);
    bool isFull(const GroupCallInfo& info) const;
    static int capFor(bool video) { return video ? kVideoCap : kVoiceCap; }
    // The known call of that ring key; for none or an empty key the newest.
    std::optional<GroupCallInfo> ringTarget(const std::optional<QString>& ringKey);
    void noteForChat(const QString& sentence);
    std::optional<QString> takeEndNotice();

    // A signal from a member of the group; relay arrival time in ms.
    QCoro::Task<> handleCtl(QString from, Json signal, std::optional<qint64> relayAtMs = std::nullopt);
    // The copy of an invite, join or leave my other device sent.
    void onSiblingCtl(const Json& signal, std::optional<qint64> relayAtMs = std::nullopt);
    // Gives the current call up to my other device, without a leave.
    void handOff(const QString& reason);

    void onAudioDevicesChanged(bool headsetPresent);
    void onNativeAudioRoute(bool headset, bool speaker);

    int connectedCount() const;
    bool mediaSealed() const;

    // In-call media controls. Each applies to every leg and is announced to
    // the members; the operations that answer a sentence answer none on
    // success or when nothing had to change.
    void toggleMute();
    QCoro::Task<std::optional<QString>> setCamera(bool on);
    QCoro::Task<std::optional<QString>> startScreenShare();
    QCoro::Task<> stopScreenShare();
    QCoro::Task<> setAudioRoute(AudioRouteOption option);
    QCoro::Task<std::vector<AudioRouteOption>> availableAudioRoutes();
    // Desktop cameras are not flipped; the call screen may still ask.
    QCoro::Task<> switchCamera();
    // Whether the member's video should show: announced on, or not announced
    // off in a video call, and its renderer exists.
    bool peerVideoOn(const QString& member) const;

    // The integer before the first "." of a join nonce, or -1.
    static qint64 nonceMs(const QString& nonce);

private:
    // Lifecycle.
    std::optional<QString> me() const;
    bool refuses() const;
    void resetLocalControls();
    QCoro::Task<> openMedia(bool withCamera);
    // Opens the media with `entering` set; false when a leave came meanwhile.
    // A failure is logged under `failAction`, tears down and is passed on.
    QCoro::Task<bool> enter(bool withCamera, QString failAction);
    void armNoAnswer();
    // Runs `work` when the timer in `slot` fires; the fired timer is parked
    // until the next one fires, since a timer must not die inside its call.
    void arm(std::unique_ptr<ScheduledCall>& slot, std::chrono::milliseconds delay, std::function<void()> work);
    void leaveIfAlone(const QString& why, const QString& notice);
    void teardown();
    void pruneStale(const std::optional<QString>& only = std::nullopt);
    // The group's known call, or null.
    GroupCallInfo* known(const QString& groupId);
    void send(Json signal, std::optional<QString> wake = std::nullopt);
    void log(const QString& action, const Json& data = Json::object()) const;
    void logError(const QString& action, const QString& error) const;

    // Signals.
    bool acceptable(const Json& signal) const;
    bool inCall(const QString& cid) const;
    void onInvite(const QString& from, const Json& signal, std::optional<qint64> relayAtMs);
    QCoro::Task<> onJoin(QString from, Json signal);
    void onLeave(const QString& from, const Json& signal);
    void forgetMemberStates(const QString& member);
    bool staleSession(const QString& member, const Json& sn);
    GroupOfferAction offerAction(const QString& from, const Json& signal);

    // Legs.
    QCoro::Task<> peerOp(QString member, std::function<QCoro::Task<>()> operation);
    QCoro::Task<LegPtr> ensureLeg(QString member, bool offerer);
    QCoro::Task<Json> resolveIceServers();
    void wireLeg(const QString& member, const LegPtr& leg);
    QCoro::Task<> connectTo(QString member);
    QCoro::Task<> sendOffer(QString member, LegPtr leg, bool fresh, bool restart);
    QCoro::Task<> onOffer(QString member, Json signal);
    QCoro::Task<> answerOffer(QString member, Json signal);
    QCoro::Task<> onAnswer(QString member, Json signal);
    QCoro::Task<> onIce(QString member, Json signal);
    static QCoro::Task<bool> addCand(PeerConnectionPtr pc, Json cand);
    QCoro::Task<> drainIce(QString member);
    static void keepForRetry(Leg& leg, Json cand);
    void flushIce(const QString& member);
    void onLegState(const QString& member, const LegPtr& leg, PeerConnection* pc, PeerConnectionState state);
    void onIceState(const QString& member, const LegPtr& leg, PeerConnection* pc, IceConnectionState state);
    void scheduleRepair(const QString& member, const LegPtr& leg, std::chrono::milliseconds delay);
    QCoro::Task<> repairLeg(QString member, LegPtr leg);
    void armLiveness(const QString& member);
    void forgetPeer(const QString& member);
    QCoro::Task<bool> legStartE2ee(QString member, LegPtr leg, QByteArray key);
    QCoro::Task<> legSync(QString member, LegPtr leg);
    void legE2eeFallback(const QString& member, const LegPtr& leg, const QString& why, bool tell = true);
    void adoptCameraSlot(Leg& leg);
    bool isLeg(const QString& member, const LegPtr& leg) const;
    void closeLeg(const QString& member);
    void dropLeg(const QString& member);

    // Media controls.
    QCoro::Task<bool> openCamera();
    void releaseCamera();
    QCoro::Task<bool> putCameraOn(QString member);
    QCoro::Task<> addScreenToLeg(QString member, TrackPtr track, StreamPtr stream);
    QCoro::Task<std::optional<QString>> shareScreen();
    void watchScreenFrames(qint64 baseline, int ticks);
    QCoro::Task<> checkScreenFrames(qint64 baseline, int ticks);
    QCoro::Task<qint64> videoFramesEncoded();
    void releaseScreen();
    void forgetScreenSender(const QString& member);
    void sendMuteState();
    void sendCamState(std::optional<QString> to = std::nullopt);
    int memberCount() const;

    // Recording consent.
    void announceRecordPolicy();
    void onRecordingSignal(const QString& from, const QString& kind, const Json& signal);
    void evaluateRecordRound();
    void armRecordTimeout();
    void pauseRecordingForNewJoiner(const QString& joiner);
    void endRecordingSeries();
    void askConsent(const QString& member);
    // A member got a leg, or left the call.
    void recordingMemberJoined(const QString& member);
    void recordingMemberLeft(const QString& member);
    // The end of the call: my recording stops and every field resets.
    void resetRecording();

    // Statistics.
    void startMeshSampling();
    QCoro::Task<> meshSample();
    void stopMeshSampling();
    void armSample();

    std::function<QCoro::Task<Json>()> m_iceServers;
    Log m_log;
    std::function<std::optional<QString>()> m_myId;
    SendSignal m_sendSignal;
    MediaEngineSource m_media;
    CallEngineSettings m_settings;

    int m_generation = 0;
    std::map<QString, SerialLock> m_peerOps;
    std::map<QString, QString> m_peerNonces;
    std::optional<QString> m_joinNonce;
    QSet<QString> m_gonePeers;
    std::unique_ptr<ScheduledCall> m_noAnswerTimer;
    std::unique_ptr<ScheduledCall> m_firedTimer;
    std::optional<qint64> m_joinedAtMs;
    bool m_startedByMe = false;
    std::map<QString, std::shared_ptr<GroupCallInfo>> m_calls;
    // The known call I am in; it outlives its registry entry.
    std::shared_ptr<GroupCallInfo> m_current;

    GroupCallPhase m_phase = GroupCallPhase::idle;
    std::optional<QString> m_gid;
    std::optional<QString> m_cid;
    bool m_video = false;
    bool m_muted = false;
    bool m_speakerOn = false;
    AudioRoute m_audioRoute = AudioRoute::earpiece;
    bool m_cameraOn = false;
    bool m_cameraStarting = false;
    QSet<QString> m_mutedPeers;
    QSet<QString> m_cameraOffPeers;
    QSet<QString> m_cameraOnPeers;
    QSet<QString> m_sharingPeers;
    std::optional<QString> m_endNotice;
    qint64 m_endNoticeAtMs = 0;
    bool m_entering = false;
    std::map<QString, qint64> m_lastHeardMs;
    std::map<QString, std::unique_ptr<ScheduledCall>> m_livenessTimers;
    StreamPtr m_cameraStream;
    TrackPtr m_cameraTrack;
    StreamPtr m_micStream;
    std::unique_ptr<VideoRenderer> m_localRenderer;
    std::map<QString, LegPtr> m_legs;

    std::optional<QString> m_audioOutputId;
    StreamPtr m_screenStream;
    TrackPtr m_screenTrack;
    std::unique_ptr<ScheduledCall> m_screenWatch;
    // Raised by every share and stop, so a frame check of an earlier share
    // that is still waiting ends quietly.
    int m_screenRun = 0;
    bool m_screenSharing = false;
    bool m_screenLive = false;
    std::optional<QString> m_screenNotice;
    QString m_screenScope = QStringLiteral("screen");
    // The sender of each member's leg that carries (or last carried) my
    // screen, the track to put back on it, and the members whose sender was
    // added for a share; senders outlive one share within the call.
    std::map<QString, SenderPtr> m_screenSenders;
    std::map<QString, TrackPtr> m_restoreTracks;
    QSet<QString> m_addedScreenSenders;

    bool m_recording = false;
    std::optional<QString> m_recordingBy;
    bool m_consentRoundOpen = false;
    bool m_recordingPaused = false;
    std::optional<QString> m_pausedFor;
    QString m_pauseWhy;
    std::optional<QString> m_seriesOwner;
    // The open round's answers; none while waiting.
    std::map<QString, std::optional<bool>> m_consentAnswers;
    bool m_consentAsked = false;
    std::optional<QString> m_consentAskedBy;
    bool m_noExportOffered = false;
    bool m_noExportRequested = false;
    bool m_consentGiven = false;
    std::optional<QString> m_recordingNotice;
    QSet<QString> m_recordingBlockedBy;
    std::unique_ptr<ScheduledCall> m_consentTimer;
    bool m_autoTranscribe = false;
    bool m_autoSummarize = false;

    std::unique_ptr<ScheduledCall> m_sampleTimer;
    std::map<QString, qint64> m_bytesOut;
    std::map<QString, qint64> m_bytesIn;
    int m_peakLegs = 0;
    qint64 m_worstRttMs = 0;
    double m_worstLossPct = 0;
    int m_samples = 0;

    // Expires with the engine; coroutines check it after each wait.
    std::shared_ptr<const bool> m_life = std::make_shared<const bool>(true);
};

} // namespace velkani
