#pragma once

// One side of one archive transfer between two devices of the account: the
// sender streams an archive file over a peer data channel and waits for the
// receiver's verdict; the receiver writes the stream to a file with a
// running SHA-256 and accepts it only when length and hash match the
// trailer. The signalling (offer, answer, candidates, cancel) goes through
// the signal callback and comes back through `onSignal`; the application
// state carries it between the devices and imports the received file.
//
// The stream on the channel "velkani-transfer" (protocol "velkani-xf",
// ordered, fully reliable): {"t": "hdr", "len", "v": 1}, the archive's
// bytes as binary messages of 32,768 bytes, {"t": "eof", "sha": hex}; the
// receiver answers {"t": "ok", "n"} or {"t": "bad", "why": "length" or
// "hash"}. Every wait runs on the process clock. Main thread only.

#include "app/calls/media/media_engine.h"
#include "app/calls/transfer_phase.h"
#include "app/crypto/primitives/digest.h"
#include "app/util/change_notifier.h"
#include "app/util/json.h"
#include "app/util/one_shot.h"

#include <QFile>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velkani {

struct TransferCallbacks {
    // The ICE server list for a new peer connection.
    std::function<QCoro::Task<Json>()> iceServers;
    // Action, data.
    std::function<void(const QString&, const Json&)> log;
    // Carries one signal map to the other device; never awaited.
    std::function<void(const Json&)> signal;
};

// The media engine the transfer's peer connection comes from; asked when
// the connection is made.
using TransferMediaSource = std::function<MediaEngine&()>;

class TransferEngine : public ChangeNotifier {
    Q_OBJECT
public:
    TransferEngine(TransferCallbacks callbacks, TransferMediaSource media, QObject* parent = nullptr);
    ~TransferEngine() override;

    TransferPhase phase() const { return m_phase; }
    // The state sets `preparing` and `waiting` on a fresh engine; notifies.
    void setPhase(TransferPhase phase);
    const std::optional<QString>& error() const { return m_error; }
    qint64 totalBytes() const { return m_totalBytes; }
    void setTotalBytes(qint64 total) { m_totalBytes = total; }
    qint64 bytesDone() const { return m_bytesDone; }
    bool sending() const { return m_sending; }
    void setSending(bool sending) { m_sending = sending; }
    const std::optional<int>& imported() const { return m_imported; }
    // 0 while the total is below 1, else bytes done over total within 0..1.
    double progress() const;
    const std::shared_ptr<DataChannel>& dataChannel() const { return m_channel; }

    // Streams the archive at `path`; true only when the receiver confirmed it.
    QCoro::Task<bool> startSend(QString path);
    // Receives into `path`; that path once the archive arrived verified,
    // nothing on failure.
    QCoro::Task<std::optional<QString>> startReceive(QString path);
    // Applies one signal of the other device; ignored while there is no
    // peer connection.
    QCoro::Task<> onSignal(Json signal);
    // The import's outcome on the receiving side: its message count, or
    // nothing when it failed.
    void finishImport(std::optional<int> count);
    // Stops a running transfer and tells the other device.
    QCoro::Task<> cancel();
    // Back to `idle` without error, progress or count; keeps any connection.
    void reset();
    // Tears the connection down; the engine takes no further part.
    void dispose();
    // Ends the transfer failed with `reason` and tears it down; a transfer
    // already done or failed keeps its outcome.
    void fail(const QString& reason);

private:
    QCoro::Task<> openConnection();
    void watchConnection(const PeerConnectionPtr& connection);
    void wireChannel(const std::shared_ptr<DataChannel>& channel);
    void onChannelClosed();
    QCoro::Task<bool> stream(QString path);
    // False with the transfer failed when it cannot go on.
    QCoro::Task<bool> waitForRoom();
    QCoro::Task<> applySignal(PeerConnectionPtr connection, Json signal);
    QCoro::Task<> addPendingCandidates(PeerConnectionPtr connection);
    void onMessage(const DataChannelMessage& message);
    void onReceivedBytes(const QByteArray& bytes);
    void onText(const Json& message);
    void onHeader(const Json& header);
    void onTrailer(const Json& trailer);
    void sendText(const Json& message);
    void countDone(qint64 bytes);
    void enter(TransferPhase phase);
    void tearDown();
    void log(const QString& action, Json data);
    bool over() const { return m_phase == TransferPhase::done || m_phase == TransferPhase::failed; }

    TransferCallbacks m_callbacks;
    TransferMediaSource m_media;
    TransferPhase m_phase = TransferPhase::idle;
    std::optional<QString> m_error;
    qint64 m_totalBytes = 0;
    qint64 m_bytesDone = 0;
    bool m_sending = false;
    std::optional<int> m_imported;
    PeerConnectionPtr m_connection;
    std::shared_ptr<DataChannel> m_channel;
    bool m_remoteApplied = false;
    std::vector<IceCandidate> m_pendingCandidates;
    // Completes true when the channel opens, false when the transfer failed first.
    OneShot<bool> m_open;
    OneShot<bool> m_verdict;
    std::unique_ptr<ScheduledCall> m_verdictGrace;
    bool m_cancelled = false;
    std::unique_ptr<QFile> m_output;
    QString m_receivePath;
    std::unique_ptr<Sha256> m_hash;
    qint64 m_announced = -1;
    OneShot<std::optional<QString>> m_received;
    bool m_disposed = false;
};

} // namespace velkani
