#pragma once

// Scripted stand-ins for the media engine's interface, for the call code
// above it: a peer connection whose senders, receivers, statistics and
// failures a test sets, media devices that hand out fake tracks, and frame
// cryptors that record what was asked of them and report the states a test
// emits.

#include "app/calls/media/media_engine.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace velkani::test {

class FakeTrack final : public MediaStreamTrack {
    Q_OBJECT
public:
    FakeTrack(QString id, QString kind) : m_id(std::move(id)), m_kind(std::move(kind)) { }
    QString id() const override { return m_id; }
    QString kind() const override { return m_kind; }
    QString label() const override { return m_kind; }
    bool enabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    void stop() override
    {
        if (std::exchange(m_ended, true))
            return;
        Q_EMIT endedChanged();
    }
    bool ended() const override { return m_ended; }

private:
    QString m_id;
    QString m_kind;
    bool m_enabled = true;
    bool m_ended = false;
};

class FakeSender final : public RtpSender {
public:
    explicit FakeSender(QString id, TrackPtr track = nullptr) : m_id(std::move(id)), m_track(std::move(track)) { }
    QString id() const override { return m_id; }
    TrackPtr track() const override { return m_track; }
    QCoro::Task<> replaceTrack(TrackPtr track) override
    {
        m_track = std::move(track);
        co_return;
    }
    void setStreams(QStringList) override { }

private:
    QString m_id;
    TrackPtr m_track;
};

class FakeReceiver final : public RtpReceiver {
public:
    explicit FakeReceiver(QString id) : m_id(std::move(id)) { }
    QString id() const override { return m_id; }
    TrackPtr track() const override { return nullptr; }

private:
    QString m_id;
};

// A data channel whose state, buffered amount and incoming messages a test
// scripts; it keeps what was sent on it.
// A transceiver added by the engine (mid "0" once made) or scripted by a test.
class FakeTransceiver final : public RtpTransceiver {
public:
    FakeTransceiver(QString mid, QString kind, std::shared_ptr<FakeSender> sender)
        : m_mid(std::move(mid)), m_kind(std::move(kind)), m_sender(std::move(sender))
    {
    }
    QString mid() const override { return m_mid; }
    QString kind() const override { return m_kind; }
    std::shared_ptr<RtpSender> sender() const override { return m_sender; }
    std::shared_ptr<RtpReceiver> receiver() const override { return nullptr; }
    TransceiverDirection direction() const override { return m_direction; }
    void setDirection(TransceiverDirection direction) override { m_direction = direction; }

private:
    QString m_mid;
    QString m_kind;
    std::shared_ptr<FakeSender> m_sender;
    TransceiverDirection m_direction = TransceiverDirection::recvonly;
};

class FakeDataChannel final : public DataChannel {
    Q_OBJECT
public:
    FakeDataChannel(QString label, DataChannelInit init) : m_label(std::move(label)), m_init(std::move(init)) { }

    std::vector<DataChannelMessage> sent;
    // What bufferedAmount() answers.
    quint64 buffered = 0;
    bool closed = false;

    QString label() const override { return m_label; }
    QString protocol() const override { return m_init.protocol; }
    bool ordered() const override { return m_init.ordered; }
    int id() const override { return 1; }
    DataChannelState state() const override { return m_state; }
    quint64 bufferedAmount() const override { return buffered; }
    void send(const QString& text) override { sent.push_back(DataChannelMessage { false, text.toUtf8() }); }
    void send(const QByteArray& binary) override { sent.push_back(DataChannelMessage { true, binary }); }
    void close() override { closed = true; }

    void scriptState(DataChannelState state)
    {
        m_state = state;
        Q_EMIT stateChanged(state);
    }
    void deliver(DataChannelMessage message) { Q_EMIT this->message(message); }

private:
    QString m_label;
    DataChannelInit m_init;
    DataChannelState m_state = DataChannelState::connecting;
};

class FakePeerConnection final : public PeerConnection {
    Q_OBJECT
public:
    std::vector<SenderPtr> scriptedSenders;
    std::vector<ReceiverPtr> scriptedReceivers;
    std::vector<StatsReport> scriptedStats;
    // Listing senders throws while set.
    bool failListing = false;
    std::vector<IceCandidate> addedCandidates;
    // Candidates this answers true for are refused, as a connection refuses
    // a malformed one.
    std::function<bool(const IceCandidate&)> refuseCandidate;
    bool closed = false;
    int restarts = 0;
    std::vector<PeerConnectionConfig> configurations;
    // Applying a remote description waits this long on the process clock.
    std::chrono::milliseconds applyDelay { 0 };

    QCoro::Task<SenderPtr> addTrack(TrackPtr track, StreamPtr) override;
    // Adds a transceiver whose sender joins the senders, unless `noTransceivers`.
    QCoro::Task<TransceiverPtr> addTransceiver(QString kind, TransceiverInit init) override;
    bool noTransceivers = false;
    std::vector<TransceiverPtr> scriptedTransceivers;
    QCoro::Task<SessionDescription> createOffer() override
    {
        co_return SessionDescription { {}, QStringLiteral("offer") };
    }
    QCoro::Task<SessionDescription> createAnswer() override
    {
        co_return SessionDescription { {}, QStringLiteral("answer") };
    }
    QCoro::Task<> setLocalDescription(SessionDescription description) override;
    QCoro::Task<> setRemoteDescription(SessionDescription description) override;
    std::optional<SessionDescription> localDescription() const override { return m_local; }
    std::optional<SessionDescription> remoteDescription() const override { return m_remote; }
    QCoro::Task<> addCandidate(IceCandidate candidate) override;
    QCoro::Task<> restartIce() override
    {
        ++restarts;
        co_return;
    }
    QCoro::Task<> setConfiguration(PeerConnectionConfig config) override
    {
        configurations.push_back(std::move(config));
        co_return;
    }
    std::vector<SenderPtr> senders() const override;
    std::vector<ReceiverPtr> receivers() const override { return scriptedReceivers; }
    std::vector<TransceiverPtr> transceivers() const override { return scriptedTransceivers; }
    // The channels made on this connection, in order.
    std::vector<std::shared_ptr<FakeDataChannel>> channels;
    QCoro::Task<std::shared_ptr<DataChannel>> createDataChannel(QString label, DataChannelInit init) override
    {
        auto channel = std::make_shared<FakeDataChannel>(std::move(label), std::move(init));
        channels.push_back(channel);
        co_return channel;
    }
    QCoro::Task<std::vector<StatsReport>> stats() override
    {
        std::vector<StatsReport> reports = scriptedStats;
        co_return reports;
    }
    QCoro::Task<> close() override;

    PeerConnectionState connectionState() const override { return m_state; }
    IceConnectionState iceConnectionState() const override { return IceConnectionState::fresh; }
    IceGatheringState iceGatheringState() const override { return IceGatheringState::fresh; }

    // Moves the connection to `state` and tells the listeners.
    void scriptState(PeerConnectionState state);

private:
    std::optional<SessionDescription> m_local;
    std::optional<SessionDescription> m_remote;
    PeerConnectionState m_state = PeerConnectionState::fresh;
};

class FakeMediaDevices final : public MediaDevices {
public:
    std::vector<MediaDeviceInfo> scriptedDevices;
    std::vector<DesktopSource> scriptedSources;
    QString selectedOutput;
    std::vector<Json> userMediaAsked;
    // Opening user media throws while set, as a microphone that is in use.
    bool failUserMedia = false;
    std::vector<Json> displayAsked;
    // Opening display media throws this text while set.
    std::optional<QString> displayFailure;
    // Display media come without a track while set.
    bool displayWithoutTrack = false;

    QCoro::Task<StreamPtr> getUserMedia(Json constraints) override;
    QCoro::Task<StreamPtr> getDisplayMedia(Json constraints) override;
    // Copies, since `co_return` of a member would move it out.
    QCoro::Task<std::vector<DesktopSource>> desktopSources(std::vector<DesktopSourceKind>) override
    {
        std::vector<DesktopSource> sources = scriptedSources;
        co_return sources;
    }
    QCoro::Task<std::vector<MediaDeviceInfo>> enumerateDevices() override
    {
        std::vector<MediaDeviceInfo> devices = scriptedDevices;
        co_return devices;
    }
    QCoro::Task<> selectAudioOutput(QString deviceId) override;
    QCoro::Task<bool> switchCamera(TrackPtr) override { co_return false; }

private:
    int m_nextTrack = 0;
};

class FakeFrameCryptor final : public FrameCryptor {
    Q_OBJECT
public:
    explicit FakeFrameCryptor(QString target) : target(std::move(target)) { }

    // "s:" or "r:" and the sender's or receiver's id.
    QString target;
    std::vector<bool> enabledCalls;
    std::vector<int> keyIndexCalls;
    bool disposed = false;
    bool failSetEnabled = false;
    bool failDispose = false;

    QString participantId() const override { return m_participant; }
    FrameCryptorState state() const override { return m_state; }
    QCoro::Task<> setKeyIndex(int index) override;
    QCoro::Task<> setEnabled(bool enabled) override;
    QCoro::Task<> dispose() override;

    void setParticipant(QString participant) { m_participant = std::move(participant); }
    // Reports `state` as the engine would.
    void emitState(FrameCryptorState state);

private:
    QString m_participant;
    FrameCryptorState m_state = FrameCryptorState::created;
};

class FakeKeyProvider final : public KeyProvider {
public:
    KeyProviderOptions options;
    std::vector<std::pair<int, QByteArray>> keys;
    bool disposed = false;
    QCoro::Task<> setSharedKey(int index, QByteArray key) override;
    QCoro::Task<> dispose() override;
};

class FakeFrameCryptorFactory final : public FrameCryptorFactory {
public:
    // Creation fails while set; the count says how many cryptors were made.
    bool failKeyProvider = false;
    std::function<bool(const QString& target)> failCryptorFor;
    std::vector<std::shared_ptr<FakeFrameCryptor>> cryptors;
    std::vector<std::shared_ptr<FakeKeyProvider>> providers;
    std::vector<FrameCryptorAlgorithm> algorithms;
    // Each creation waits this long on the process clock.
    std::chrono::milliseconds creationDelay { 0 };

    QCoro::Task<KeyProviderPtr> createKeyProvider(KeyProviderOptions options) override;
    QCoro::Task<FrameCryptorPtr> createForSender(
        QString participantId, SenderPtr sender, FrameCryptorAlgorithm algorithm, KeyProviderPtr) override;
    QCoro::Task<FrameCryptorPtr> createForReceiver(
        QString participantId, ReceiverPtr receiver, FrameCryptorAlgorithm algorithm, KeyProviderPtr) override;

    std::shared_ptr<FakeFrameCryptor> cryptorFor(const QString& target) const;

private:
    QCoro::Task<FrameCryptorPtr> make(QString participantId, QString target, FrameCryptorAlgorithm algorithm);
};

// The media engine over the fakes above; it keeps every connection it made.
class FakeMediaEngine final : public MediaEngine {
public:
    FakeMediaDevices fakeDevices;
    FakeFrameCryptorFactory fakeCryptors;
    std::vector<std::shared_ptr<FakePeerConnection>> connections;
    // Given to every connection made from now on.
    std::chrono::milliseconds applyDelay { 0 };
    bool noTransceivers = false;

    QCoro::Task<PeerConnectionPtr> createPeerConnection(PeerConnectionConfig) override;
    MediaDevices& devices() override { return fakeDevices; }
    FrameCryptorFactory& frameCryptors() override { return fakeCryptors; }
    // The connection made last, or none.
    std::shared_ptr<FakePeerConnection> last() const { return connections.empty() ? nullptr : connections.back(); }
};

} // namespace velkani::test
