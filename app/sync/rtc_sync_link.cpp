/*
 * Brings up one data channel between two devices and hands it out as a transport. open() makes the
 * peer connection and completes m_ready, which lets the signals given to onSignal() be applied,
 * one at a time in a chain over m_signalTail. Everything meets in m_transport: an opening channel
 * completes it, a failed signal or dispose() fails it, and open() waits on it. Other calls can run
 * during each co_await, so m_disposed is tested again after waits.
 */
#include "app/sync/rtc_sync_link.h"

#include "app/calls/media/peer_signals.h"
#include "app/diag/event_log.h"
#include "app/sync/sync_failure.h"
#include "app/sync/sync_limits.h"
#include "app/util/quietly.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

const QString kChannelName = u"velkani-sync"_s;

// Takes the OneShot by value, so the waiting coroutine has its own copy and does not depend on the
// caller's variable.
QCoro::Task<> settled(OneShot<Settled> earlier)
{
    auto done = earlier.wait();
    co_await done;
}

} // namespace

std::shared_ptr<RtcSyncLink> RtcSyncLink::create(MediaEngine& engine, RtcSyncLinkHooks hooks)
{
    // The constructor is private, so each link starts with a shared owner, which
    // shared_from_this() needs. std::make_shared could not reach that constructor.
    return std::shared_ptr<RtcSyncLink>(new RtcSyncLink(engine, std::move(hooks)));
}

RtcSyncLink::RtcSyncLink(MediaEngine& engine, RtcSyncLinkHooks hooks) : m_engine(engine), m_hooks(std::move(hooks))
{
    // The chain starts out completed, so the first signal has no earlier one to wait for.
    m_signalTail.complete(Settled {});
}

RtcSyncLink::~RtcSyncLink()
{
    m_disposed = true;
    const auto cancelled = std::make_exception_ptr(SyncFailure(u"cancelled"_s));
    m_ready.fail(cancelled);
    m_transport.fail(cancelled);
}

QCoro::Task<std::shared_ptr<SyncTransport>> RtcSyncLink::open(bool initiator)
{
    // Keeps the link alive across the waits below, even if the caller lets go of it, since the
    // later steps still use its members.
    const auto self = shared_from_this();
    auto fetching = m_hooks.iceServers();
    const Json servers = co_await std::move(fetching);
    const PeerConnectionConfig config
        = PeerConnectionConfig::fromJson(Json { { "iceServers", servers }, { "sdpSemantics", "unified-plan" } });
    auto creating = m_engine.createPeerConnection(config);
    PeerConnectionPtr connection = co_await std::move(creating);
    // A dispose() during the waits above found no m_connection to close, so the new connection is
    // closed here and never stored.
    if (m_disposed) {
        auto closing = quietly(connection->close());
        co_await std::move(closing);
        throw SyncFailure(u"cancelled"_s);
    }
    // Stored before m_ready completes, because apply() goes on from m_ready and gives up when
    // there is no connection.
    m_connection = connection;
    m_ready.complete(Settled {});
    watch(connection, initiator);
    if (initiator) {
        // A link disposed while the channel and the offer are made stops as
        // cancelled, not with what the closed connection said.
        std::exception_ptr error;
        try {
            auto offering = offer(connection);
            co_await std::move(offering);
        } catch (...) {
            error = std::current_exception();
        }
        if (m_disposed)
            throw SyncFailure(u"cancelled"_s);
        if (error)
            std::rethrow_exception(error);
    }
    // The limit starts only here, so the time spent on the ICE servers and the offer does not
    // count. An empty result means that the time ran out; a failure put into m_transport is thrown
    // by the wait.
    auto waiting = m_transport.wait(sync_limits::kChannelLimit);
    const std::optional<std::shared_ptr<SyncTransport>> transport = co_await waiting;
    if (!transport)
        throw SyncTimeout();
    co_return *transport;
}

QCoro::Task<> RtcSyncLink::offer(PeerConnectionPtr connection)
{
    DataChannelInit init;
    init.ordered = true;
    init.protocol = kChannelName;
    // The channel must exist before createOffer(): without media it is the only thing the offer
    // can describe.
    auto opening = connection->createDataChannel(kChannelName, init);
    const std::shared_ptr<DataChannel> channel = co_await std::move(opening);
    wire(channel);
    auto offering = connection->createOffer();
    const SessionDescription description = co_await std::move(offering);
    auto setting = connection->setLocalDescription(description);
    co_await std::move(setting);
    if (!m_disposed)
        sendDescription("offer", description);
}

void RtcSyncLink::watch(const PeerConnectionPtr& connection, bool initiator)
{
    // The link owns the connection, so a strong pointer in the connection's own handlers would
    // make a cycle that keeps both alive.
    const std::weak_ptr<RtcSyncLink> weak = weak_from_this();
    PeerConnection* raw = connection.get();
    QObject::connect(raw, &PeerConnection::iceCandidate, raw, [weak](const IceCandidate& candidate) {
        auto link = weak.lock();
        // An empty candidate only marks the end of gathering.
        if (!link || candidate.candidate.isEmpty())
            return;
        link->m_hooks.sendSignal(candidateSignal(candidate));
    });
    QObject::connect(raw, &PeerConnection::iceConnectionStateChanged, raw, [weak](IceConnectionState state) {
        // The log hook may be left empty, unlike the other two, which are called without a test.
        if (auto link = weak.lock(); link && link->m_hooks.log)
            link->m_hooks.log(u"sync_ice"_s, Json { { "s", capitalisedStateName(iceConnectionStateName(state)) } });
    });
    if (initiator)
        return;
    QObject::connect(raw, &PeerConnection::dataChannel, raw, [weak](const std::shared_ptr<DataChannel>& channel) {
        if (auto link = weak.lock())
            link->wire(channel);
    });
}

void RtcSyncLink::wire(const std::shared_ptr<DataChannel>& channel)
{
    // Made at once and not when the channel opens, so that its message handler is in place for the
    // first frame. m_wired keeps it alive meanwhile, as the handler below holds it only weakly.
    auto transport = std::make_shared<RtcTransport>(channel);
    m_wired.push_back(transport);
    const std::weak_ptr<RtcTransport> weak = transport;
    const auto openWhenReady = [this, weak](DataChannelState state) {
        if (auto opened = weak.lock(); opened && state == DataChannelState::open)
            m_transport.complete(opened);
    };
    // The transport is the context: the link owns it, so the call never
    // outlives the link.
    QObject::connect(channel.get(), &DataChannel::stateChanged, transport.get(), openWhenReady);
    // The channel may be open already when it is wired, and then no state change would tell of it.
    openWhenReady(channel->state());
}

void RtcSyncLink::sendDescription(const char* op, const SessionDescription& description)
{
    m_hooks.sendSignal(descriptionSignal(op, description));
}

QCoro::Task<> RtcSyncLink::onSignal(Json signal)
{
    const auto self = shared_from_this();
    // Each call takes the current tail to wait on and leaves its own in its place before the first
    // co_await, so overlapping calls line up: while A is applied, B waits for A and C for B. This
    // needs copies of a OneShot to share one state, as completing `mine` must also settle the copy
    // in m_signalTail.
    const OneShot<Settled> previous = m_signalTail;
    OneShot<Settled> mine;
    m_signalTail = mine;
    auto waiting = quietly(settled(previous));
    co_await std::move(waiting);
    auto applying = apply(std::move(signal));
    co_await std::move(applying);
    mine.complete(Settled {});
}

QCoro::Task<> RtcSyncLink::apply(Json signal)
{
    try {
        // A signal can arrive before open() has made the connection. One that waits past the
        // limit, or whose link is disposed meanwhile, is dropped without an entry in the log.
        auto waiting = m_ready.wait(sync_limits::kSignalReadyLimit);
        if (!co_await waiting)
            co_return;
    } catch (...) {
        co_return;
    }
    // m_ready may have completed long before a dispose() took the connection away, so the wait
    // alone does not prove that there still is one.
    if (!m_connection || m_disposed)
        co_return;
    std::exception_ptr error;
    try {
        auto applying = applyTo(m_connection, signal);
        co_await std::move(applying);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error)
        co_return;
    QString type = u"unknown"_s;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        type = EventLog::errorType(failure);
    } catch (...) {
    }
    const Json op = signal.value("op", Json());
    // Only the op and the type of the error are logged, not the session description; an op that is
    // no string is logged as null.
    if (m_hooks.log)
        m_hooks.log(u"sync_signal_fail"_s, Json { { "op", op.is_string() ? op : Json() }, { "err", type } });
    m_transport.fail(std::make_exception_ptr(SyncFailure(u"the other device could not connect"_s)));
}

// The connection comes by value, so a dispose() during a wait, which empties m_connection, does
// not take it from the steps that remain.
QCoro::Task<> RtcSyncLink::applyTo(PeerConnectionPtr connection, Json signal)
{
    const Json op = signal.value("op", Json());
    if (op == "offer" || op == "answer") {
        const bool offer = op == "offer";
        auto setting = connection->setRemoteDescription(descriptionOfSignal(signal, offer ? "offer" : "answer"));
        co_await std::move(setting);
        // A peer connection takes candidates only once it has a remote description. Candidates
        // that came before it wait in m_pendingIce and are added now, ahead of the answer.
        m_remoteSet = true;
        auto flushing = flushIce(connection);
        co_await std::move(flushing);
        if (!offer)
            co_return;
        auto answering = connection->createAnswer();
        const SessionDescription answer = co_await std::move(answering);
        auto settingLocal = connection->setLocalDescription(answer);
        co_await std::move(settingLocal);
        sendDescription("answer", answer);
    } else if (op == "ice") {
        const Json c = signal.value("c", Json());
        if (!c.is_object())
            co_return;
        IceCandidate candidate = candidateOfSignal(c);
        if (!m_remoteSet) {
            m_pendingIce.push_back(std::move(candidate));
            co_return;
        }
        auto adding = connection->addCandidate(std::move(candidate));
        co_await std::move(adding);
    }
}

QCoro::Task<> RtcSyncLink::flushIce(PeerConnectionPtr connection)
{
    // Takes the whole list out before the first wait, so no candidate is added twice.
    const std::vector<IceCandidate> pending = std::exchange(m_pendingIce, {});
    for (const IceCandidate& candidate : pending) {
        auto adding = quietly(connection->addCandidate(candidate));
        co_await std::move(adding);
    }
}

QCoro::Task<> RtcSyncLink::dispose()
{
    const auto self = shared_from_this();
    // The flag is set and the connection taken out before the only wait, so coroutines that go on
    // meanwhile see the link as disposed, and a second dispose() finds nothing to close.
    m_disposed = true;
    PeerConnectionPtr connection = std::exchange(m_connection, nullptr);
    const auto cancelled = std::make_exception_ptr(SyncFailure(u"cancelled"_s));
    m_ready.fail(cancelled);
    m_transport.fail(cancelled);
    if (connection) {
        auto closing = quietly(connection->close());
        co_await std::move(closing);
    }
}

} // namespace velkani
