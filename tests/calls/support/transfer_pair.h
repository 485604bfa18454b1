#pragma once

// Two archive transfer engines in one process, a sender and a receiver,
// over the app's real media engine on 127.0.0.1, their signals carried
// between them through the event loop. The receiver's incoming channels
// and what arrives on them are recorded from the moment its connection
// exists.

#include "app/calls/transfer_engine.h"
#include "tests/calls/support/call_pair.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace velkani::test {

// The real media engine; every connection it makes records its incoming
// channels' messages.
class RecordingMediaEngine final : public MediaEngine {
public:
    explicit RecordingMediaEngine(MediaEngine& real) : m_real(real) { }
    QCoro::Task<PeerConnectionPtr> createPeerConnection(PeerConnectionConfig config) override;
    MediaDevices& devices() override { return m_real.devices(); }
    FrameCryptorFactory& frameCryptors() override { return m_real.frameCryptors(); }

    std::vector<DataChannelMessage> received;
    std::vector<std::shared_ptr<DataChannel>> incoming;

private:
    MediaEngine& m_real;
};

QByteArray contentsOf(const QString& path);
// Lower-case hexadecimal, as the trailer carries it.
std::string sha256Hex(const QByteArray& bytes);

class TransferPairTest : public CallPairTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A file of `size` random bytes in the test's folder.
    QString archiveOf(qint64 size, const QString& name = QStringLiteral("out.archive"));
    QString receivePath() const { return dir.filePath(QStringLiteral("in.archive")); }
    // Starts the receiver, then the sender of `archive`.
    void start(const QString& archive);
    void startReceive();
    void startSend(const QString& archive);
    // Until both sides have their results.
    void waitForEnds();

    QTemporaryDir dir;
    std::unique_ptr<RecordingMediaEngine> recorder;
    std::unique_ptr<TransferEngine> sender;
    std::unique_ptr<TransferEngine> receiver;
    std::vector<Json> senderLog;
    std::vector<Json> receiverLog;
    std::optional<bool> sent;
    std::optional<std::optional<QString>> received;
    // While set, our engines' signals go here and not to each other.
    std::function<void(const Json&)> carry;

    // An engine whose signals go to `peer`, or to `carry` while it is set.
    std::unique_ptr<TransferEngine> engineFor(std::unique_ptr<TransferEngine>& peer, std::vector<Json>& log);
};

} // namespace velkani::test
