/*
 * Manages the peer connection, the signalling and the ending of a transfer. openConnection creates
 * the connection, watchConnection and wireChannel route its events, and applySignal feeds in what
 * the other device sends. Errors meet in fail, which completes the one-shots that startSend,
 * stream and startReceive wait on and then tears the link down. The engine can be destroyed, or
 * its connection dropped, during a wait, so coroutines hold a QPointer and their own connection
 * pointer and compare them before touching members again.
 */
#include "app/calls/transfer_engine.h"

#include "app/calls/media/peer_signals.h"
#include "app/calls/transfer_limits.h"
#include "app/util/quietly.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace lim = transfer_limits;

namespace {

// Closes what a finished or failed transfer leaves, once the other side
// has closed the channel or the linger is over.
QCoro::Task<> closeTransferLink(std::shared_ptr<DataChannel> channel, PeerConnectionPtr connection)
{
    if (channel) {
        // The coroutine owns both pointers, so it can go on after the engine is gone. 200 polls of
        // 25 ms make 5 seconds at most; a channel no longer open ends the loop at once.
        for (int polls = 0; channel->state() == DataChannelState::open && polls < lim::kLingerPolls; ++polls)
            co_await delayFor(lim::kBufferPoll);
        channel->close();
    }
    if (connection) {
        auto closing = quietly(connection->close());
        co_await std::move(closing);
    }
}

} // namespace

TransferEngine::TransferEngine(TransferCallbacks callbacks, TransferMediaSource media, QObject* parent)
    : ChangeNotifier(parent), m_callbacks(std::move(callbacks)), m_media(std::move(media))
{
}

TransferEngine::~TransferEngine()
{
    dispose();
}

void TransferEngine::setPhase(TransferPhase phase)
{
    enter(phase);
}

double TransferEngine::progress() const
{
    if (m_totalBytes < 1)
        return 0;
    // The receiver counts what arrives even beyond the announced length; without the clamp, 3,000
    // of 2,000 bytes would read as 1.5.
    return std::clamp(double(m_bytesDone) / double(m_totalBytes), 0.0, 1.0);
}

void TransferEngine::enter(TransferPhase phase)
{
    m_phase = phase;
    notifyListeners();
}

void TransferEngine::log(const QString& action, Json data)
{
    if (m_callbacks.log)
        m_callbacks.log(action, data);
}

QCoro::Task<> TransferEngine::openConnection()
{
    const QPointer<TransferEngine> self(this);
    auto fetching = m_callbacks.iceServers();
    const Json servers = co_await std::move(fetching);
    if (!self)
        co_return;
    const PeerConnectionConfig config
        = PeerConnectionConfig::fromJson(Json { { "iceServers", servers }, { "sdpSemantics", "unified-plan" } });
    // Candidates are queued again until this new connection has its remote description.
    m_remoteApplied = false;
    auto creating = m_media().createPeerConnection(config);
    PeerConnectionPtr connection = co_await std::move(creating);
    // The transfer may have ended while the connection was being made. tearDown could not see it
    // then, so it is closed here and m_connection stays null, which startSend takes as its sign to
    // stop.
    if (!self || m_disposed || m_phase == TransferPhase::failed) {
        auto closing = closeTransferLink(nullptr, std::move(connection));
        Q_UNUSED(closing);
        co_return;
    }
    m_connection = connection;
    watchConnection(connection);
}

void TransferEngine::watchConnection(const PeerConnectionPtr& connection)
{
    PeerConnection* raw = connection.get();
    connect(raw, &PeerConnection::iceCandidate, this, [this](const IceCandidate& candidate) {
        // An empty candidate only marks the end of gathering.
        if (!candidate.candidate.isEmpty() && m_callbacks.signal)
            m_callbacks.signal(candidateSignal(candidate));
    });
    connect(raw, &PeerConnection::iceConnectionStateChanged, this, [this](IceConnectionState state) {
        log(u"xf_ice"_s, Json { { "s", capitalisedStateName(iceConnectionStateName(state)) } });
        // Once verified, the archive is here: the sender hanging up while it
        // is imported is no loss.
        const bool lost = (state == IceConnectionState::failed && m_phase != TransferPhase::importing)
            || (state == IceConnectionState::disconnected && m_phase == TransferPhase::transferring);
        // A disconnected link can recover, so it ends the transfer only while bytes are flowing;
        // failed ends it in the other phases too, except during the import.
        if (lost)
            fail(u"connection lost"_s);
    });
    connect(raw, &PeerConnection::dataChannel, this, [this](const std::shared_ptr<DataChannel>& channel) {
        // Only the receiver takes a channel from the connection, and only the first; the sender
        // wires the one it created itself.
        if (!m_sending && !m_channel)
            wireChannel(channel);
    });
}

void TransferEngine::wireChannel(const std::shared_ptr<DataChannel>& channel)
{
    m_channel = channel;
    const auto onState = [this](DataChannelState state) {
        log(u"xf_dc"_s, Json { { "s", dataChannelStateName(state) } });
        if (state == DataChannelState::open)
            m_open.complete(true);
        if (state == DataChannelState::closed)
            onChannelClosed();
    };
    connect(channel.get(), &DataChannel::stateChanged, this, onState);
    connect(
        channel.get(), &DataChannel::message, this, [this](const DataChannelMessage& message) { onMessage(message); });
    // The channel may have opened before the handler was connected, and then no state change would
    // come to complete m_open.
    if (channel->state() == DataChannelState::open)
        m_open.complete(true);
}

void TransferEngine::onChannelClosed()
{
    if (m_phase == TransferPhase::idle || m_phase == TransferPhase::importing || over())
        return;
    // Only a sender waiting for its verdict gets a grace period; for anyone else here the close
    // means lost data.
    if (!m_sending || m_phase != TransferPhase::verifying) {
        fail(u"channel closed"_s);
        return;
    }
    m_verdictGrace = Clock::instance().schedule(lim::kVerdictAfterClose, [this] {
        if (m_phase == TransferPhase::verifying)
            fail(u"channel closed"_s);
    });
}

QCoro::Task<> TransferEngine::onSignal(Json signal)
{
    if (!m_connection)
        co_return;
    const QPointer<TransferEngine> self(this);
    const PeerConnectionPtr connection = m_connection;
    std::optional<QString> error;
    try {
        auto applying = applySignal(connection, std::move(signal));
        co_await std::move(applying);
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    // After a teardown m_connection is null or another connection, so a late error of the old one
    // cannot fail the current transfer.
    if (error && self && m_connection == connection)
        fail(*error);
}

QCoro::Task<> TransferEngine::applySignal(PeerConnectionPtr connection, Json signal)
{
    const QPointer<TransferEngine> self(this);
    // Kept as Json, so an op that is missing or not a string matches no branch and the signal is
    // ignored.
    const Json op = signal.value("op", Json());
    if (op == "offer" || op == "answer") {
        const bool offer = op == "offer";
        auto setting = connection->setRemoteDescription(descriptionOfSignal(signal, offer ? "offer" : "answer"));
        co_await std::move(setting);
        if (!self || m_connection != connection)
            co_return;
        // Set before the queue is emptied: a candidate arriving during that wait goes straight to
        // the connection instead of into a queue nobody reads again.
        m_remoteApplied = true;
        auto adding = addPendingCandidates(connection);
        co_await std::move(adding);
        if (!offer || !self || m_connection != connection)
            co_return;
        auto answering = connection->createAnswer();
        const SessionDescription answer = co_await std::move(answering);
        auto settingLocal = connection->setLocalDescription(answer);
        co_await std::move(settingLocal);
        if (self && m_connection == connection && m_callbacks.signal)
            m_callbacks.signal(descriptionSignal("answer", answer));
    } else if (op == "ice") {
        const Json c = signal.value("c", Json());
        if (!c.is_object())
            co_return;
        IceCandidate candidate = candidateOfSignal(c);
        // Signals may bring candidates ahead of the description, and WebRTC refuses a candidate
        // while there is no remote description.
        if (!m_remoteApplied) {
            m_pendingCandidates.push_back(std::move(candidate));
            co_return;
        }
        auto adding = connection->addCandidate(std::move(candidate));
        co_await std::move(adding);
    } else if (op == "cancel") {
        // fail sends no signal, so a cancel is not echoed back to the device it came from.
        fail(u"the other phone cancelled"_s);
    }
}

QCoro::Task<> TransferEngine::addPendingCandidates(PeerConnectionPtr connection)
{
    // Taken out of the member before the first wait, because tearDown may clear that vector while
    // this loop is suspended.
    const std::vector<IceCandidate> pending = std::exchange(m_pendingCandidates, {});
    for (const IceCandidate& candidate : pending) {
        auto adding = quietly(connection->addCandidate(candidate));
        co_await std::move(adding);
    }
}

void TransferEngine::finishImport(std::optional<int> count)
{
    m_imported = count;
    // Only an empty optional is a failure; an import of 0 messages is a success.
    if (!count) {
        fail(u"import failed"_s);
        return;
    }
    enter(TransferPhase::done);
    tearDown();
}

QCoro::Task<> TransferEngine::cancel()
{
    m_cancelled = true;
    if (m_phase == TransferPhase::idle || over())
        co_return;
    if (m_callbacks.signal)
        m_callbacks.signal(Json { { "op", "cancel" } });
    fail(u"cancelled"_s);
}

void TransferEngine::reset()
{
    // Set directly and not through enter, which would notify listeners while the old error and
    // counts were still in place.
    m_phase = TransferPhase::idle;
    m_error.reset();
    m_bytesDone = 0;
    m_totalBytes = 0;
    m_imported.reset();
    notifyListeners();
}

void TransferEngine::fail(const QString& reason)
{
    if (over())
        return;
    // The reason is stored before the phase changes, so listeners told of the failure can already
    // read it.
    m_error = reason;
    log(u"xf_fail"_s, Json { { "why", reason }, { "done", m_bytesDone }, { "total", m_totalBytes } });
    enter(TransferPhase::failed);
    // Wakes whichever coroutine is waiting. The phase is already failed by now, so a second fail
    // from there returns at the top.
    m_open.complete(false);
    m_verdict.complete(false);
    m_received.complete(std::nullopt);
    tearDown();
}

void TransferEngine::tearDown()
{
    std::shared_ptr<DataChannel> channel = std::exchange(m_channel, nullptr);
    PeerConnectionPtr connection = std::exchange(m_connection, nullptr);
    m_pendingCandidates.clear();
    if (m_output) {
        m_output->close();
        m_output.reset();
    }
    // Cut off before closing: dispose leaves the phase as it was, so the close event would
    // otherwise reach onChannelClosed and fail an engine already disposed.
    if (channel)
        disconnect(channel.get(), nullptr, this, nullptr);
    if (connection)
        disconnect(connection.get(), nullptr, this, nullptr);
    if (channel || connection) {
        // QCoro tasks start at once and run on when their handle is dropped, so the linger holds
        // nobody up.
        auto closing = closeTransferLink(std::move(channel), std::move(connection));
        Q_UNUSED(closing);
    }
}

void TransferEngine::dispose()
{
    if (m_disposed)
        return;
    // Tells an openConnection still waiting to close the connection it is about to get.
    m_disposed = true;
    m_open.complete(false);
    m_verdict.complete(false);
    m_received.complete(std::nullopt);
    tearDown();
}

} // namespace velkani
