/*
 * Wires two transfer engines so that one's signals reach the other on a later turn of the event
 * loop, and collects their results in `sent` and `received`. SetUp makes the recorder before the
 * engines, which fetch it through a callback. The coroutines started here are not awaited by the
 * tests; waitForEnds() spins until both results are written.
 */
#include "tests/calls/support/transfer_pair.h"

#include "app/crypto/primitives/digest.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTimer>

namespace velkani::test {

namespace {

// The outer optional is filled only when the transfer ends; the inner one is empty if it failed.
// The path is taken by value, so it outlives the caller's expression.
QCoro::Task<> receiveInto(TransferEngine* engine, QString path, std::optional<std::optional<QString>>* out)
{
    auto receiving = engine->startReceive(std::move(path));
    const std::optional<QString> result = co_await std::move(receiving);
    *out = result;
}

QCoro::Task<> sendFrom(TransferEngine* engine, QString path, std::optional<bool>* out)
{
    auto sending = engine->startSend(std::move(path));
    const bool result = co_await std::move(sending);
    *out = result;
}

} // namespace

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string sha256Hex(const QByteArray& bytes)
{
    const auto digest
        = sha256(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.constData()), size_t(bytes.size())));
    return QByteArray(reinterpret_cast<const char*>(digest.data()), 32).toHex().toStdString();
}

QCoro::Task<PeerConnectionPtr> RecordingMediaEngine::createPeerConnection(PeerConnectionConfig config)
{
    auto creating = m_real.createPeerConnection(std::move(config));
    PeerConnectionPtr connection = co_await std::move(creating);
    // Connected before the connection is handed to the engine, so no early channel or message is
    // missed.
    QObject::connect(connection.get(), &PeerConnection::dataChannel, connection.get(),
        [this](const std::shared_ptr<DataChannel>& channel) {
            // The stored pointer keeps the channel readable after the engine lets go of it.
            incoming.push_back(channel);
            QObject::connect(channel.get(), &DataChannel::message, channel.get(),
                [this](const DataChannelMessage& message) { received.push_back(message); });
        });
    co_return connection;
}

void TransferPairTest::SetUp()
{
    CallPairTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(dir.isValid());
    recorder = std::make_unique<RecordingMediaEngine>(engine());
    // `receiver` is still null here. engineFor() keeps a reference to the pointer itself, so a
    // peer made or replaced later is found.
    sender = engineFor(receiver, senderLog);
    receiver = engineFor(sender, receiverLog);
}

void TransferPairTest::TearDown()
{
    sender.reset();
    receiver.reset();
    // Signals still queued run now, find a null peer and do nothing.
    drainEvents();
    CallPairTest::TearDown();
}

std::unique_ptr<TransferEngine> TransferPairTest::engineFor(
    std::unique_ptr<TransferEngine>& peer, std::vector<Json>& log)
{
    TransferCallbacks callbacks;
    callbacks.iceServers = []() -> QCoro::Task<Json> { co_return Json::array(); };
    callbacks.log = [&log](const QString& action, const Json& data) {
        log.push_back(Json { { "a", action }, { "d", data } });
    };
    // Delivered from the event loop, as the relay would, never inside the call.
    callbacks.signal = [this, &peer](const Json& signal) {
        // Looked up at each signal, so `carry` may be set after the engines were made.
        if (carry) {
            carry(signal);
            return;
        }
        QTimer::singleShot(0, [&peer, signal] {
            if (peer) {
                auto applying = peer->onSignal(signal);
                Q_UNUSED(applying);
            }
        });
    };
    return std::make_unique<TransferEngine>(std::move(callbacks), [this]() -> MediaEngine& { return *recorder; });
}

QString TransferPairTest::archiveOf(qint64 size, const QString& name)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Fills whole 32-bit words only; the loop below writes the rest. With size 10, two words cover
    // bytes 0 to 7 and the loop sets bytes 8 and 9.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    for (qint64 at = size - size % 4; at < size; ++at)
        bytes[at] = char(at);
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

void TransferPairTest::start(const QString& archive)
{
    startReceive();
    startSend(archive);
}

void TransferPairTest::startReceive()
{
    auto receiving = receiveInto(receiver.get(), receivePath(), &received);
    Q_UNUSED(receiving);
}

void TransferPairTest::startSend(const QString& archive)
{
    auto sending = sendFrom(sender.get(), archive, &sent);
    Q_UNUSED(sending);
}

void TransferPairTest::waitForEnds()
{
    VELKANI_WAIT_TRUE_FOR(sent.has_value() && received.has_value(), 60'000)
        << "sender: " << Json(senderLog).dump() << "\nreceiver: " << Json(receiverLog).dump();
}

} // namespace velkani::test
