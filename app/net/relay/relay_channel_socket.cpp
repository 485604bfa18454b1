/*
 * Runs one relay connection from open to reconnect and hands its text messages to the subclass as
 * parsed frames. openSocket() replaces the old socket, connects, sends the join and arms the
 * heartbeat and the guard; after that texts pass through onText() to handleFrame(), while outgoing
 * frames leave through writeFrame(). Failures lead to the subclass's scheduleReconnect(), and
 * armReconnect() leads back to openSocket(). closeSocket() lets the closed signal reach onEnded(),
 * whereas discard() silences the socket first, so nothing more is reported unless its caller does
 * it.
 */
#include "app/net/relay/relay_channel_socket.h"

#include "app/diag/event_log.h"
#include "app/diag/net_meter.h"
#include "app/net/relay/velkani_http.h"
#include "app/net/transport/websocket_client.h"
#include "app/util/json_parse.h"

#include <mutex>
#include <random>
#include <stdexcept>

namespace velkani {
namespace {

// One generator for the jitter of every channel and lane.
int jitter(int maxInclusive)
{
    static std::mt19937 generator { std::random_device {}() };
    return std::uniform_int_distribution<int>(0, maxInclusive)(generator);
}

// The socket is deleted through the event loop: it may be dropped from inside
// one of its own signals.
void discard(std::unique_ptr<WebSocketClient>& socket)
{
    if (!socket)
        return;
    WebSocketClient* old = socket.release();
    // Signals are cut before the abort; otherwise the abort's own closed signal would run
    // onEnded() and schedule a second reconnect.
    old->disconnect();
    old->abort();
    old->deleteLater();
}

} // namespace

InboundFrame InboundFrame::parse(const QString& text)
{
    const std::string utf8 = text.toStdString();
    const Json list = parseJsonOrThrow(utf8);
    if (!list.is_array())
        throw std::runtime_error("frame is not a list");
    // Four elements are enough because the payload may be absent; element 0, the join ref, is not
    // read.
    if (list.size() < 4 || !list[3].is_string())
        throw std::runtime_error("frame has no event name");
    InboundFrame frame;
    frame.ref = list[1];
    if (list[2].is_string())
        frame.topic = qstr(list[2].get<std::string>());
    frame.event = qstr(list[3].get<std::string>());
    if (list.size() >= 5)
        frame.payload = list[4];
    frame.length = qsizetype(utf8.size());
    return frame;
}

RelayChannelSocket::RelayChannelSocket(QUrl url, int firstRef) : m_url(std::move(url)), m_refCounter(firstRef)
{
}

RelayChannelSocket::~RelayChannelSocket()
{
    // The timer callbacks capture a bare `this`, so none may outlive the object.
    cancelAllTimers();
    discard(m_socket);
}

QUrl RelayChannelSocket::socketUrl(const QUrl& base, const QString& pathAndQuery)
{
    const QString scheme = base.scheme() == u"https" ? QStringLiteral("wss") : QStringLiteral("ws");
    return QUrl(scheme + QStringLiteral("://") + base.authority(QUrl::FullyEncoded) + pathAndQuery, QUrl::StrictMode);
}

QString RelayChannelSocket::nextRef()
{
    // Raised before use: with firstRef 0 the first frame carries "1". The counter runs on across
    // reconnects, so refs do not repeat on a new socket.
    return QString::number(++m_refCounter);
}

void RelayChannelSocket::cancelAllTimers()
{
    m_heartbeatTimer.reset();
    m_replyTimer.reset();
    m_guardTimer.reset();
    m_reconnectTimer.reset();
}

void RelayChannelSocket::dropSocket()
{
    discard(m_socket);
}

void RelayChannelSocket::closeSocket()
{
    // An abort, not a closing handshake: a socket declared dead would never
    // answer one. The end of the stream is reported at once.
    if (m_socket)
        m_socket->abort();
}

QCoro::Task<> RelayChannelSocket::openSocket()
{
    if (isStopped())
        co_return;
    // Runs while the old socket still exists; RelayChannel uses it to settle tickets whose answers
    // can no longer come.
    beforeOpen();
    m_heartbeatTimer.reset();
    m_replyTimer.reset();
    m_guardTimer.reset();
    discard(m_socket);
    m_joined = false;

    // Marks this open as the newest. If open 1 is still connecting when open 2 starts, open 1
    // resumes, finds 2 here and discards its own socket.
    const quint64 generation = ++m_generation;
    QPointer<RelayChannelSocket> self(this);
    const QUrl url = m_url;
    std::unique_ptr<WebSocketClient> socket;
    QString failure;
    try {
        socket = co_await WebSocketClient::connect(VelkaniHttp::sharedHttpClient(), url);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // `self` must be tested first, since the other two conditions touch members of an object that
    // may be gone after the wait.
    if (!self || generation != m_generation || isStopped()) {
        discard(socket); // a newer open or a stop took over meanwhile
        co_return;
    }
    if (!socket) {
        report(Happening::openFailed, failure);
        scheduleReconnect();
        co_return;
    }
    m_socket = std::move(socket);
    WebSocketClient* ws = m_socket.get();
    connect(ws, &WebSocketClient::textReceived, this, &RelayChannelSocket::onText);
    connect(ws, &WebSocketClient::binaryReceived, this, [this](const QByteArray&) {
        m_replyTimer.reset();
        report(Happening::parseError, QStringLiteral("binary message"));
    });
    connect(
        ws, &WebSocketClient::failed, this, [this](const QString& error) { report(Happening::streamError, error); });
    connect(ws, &WebSocketClient::closed, this, &RelayChannelSocket::onEnded);

    sendJoin();
    armHeartbeat();
    // discard() silences the socket, so onEnded() will not run; the closed report and the
    // reconnect are therefore done here by hand.
    m_guardTimer = Clock::instance().schedule(relay_socket::kConnectGuard, [this] {
        retire(m_guardTimer);
        if (m_joined || isStopped())
            return;
        report(Happening::connectTimeout, {});
        discard(m_socket);
        report(Happening::closed, {});
        scheduleReconnect();
    });
}

void RelayChannelSocket::armHeartbeat()
{
    m_heartbeatTimer = Clock::instance().schedule(relay_socket::kHeartbeat, [this] {
        retire(m_heartbeatTimer);
        // Armed before the send: a failed write may lead the subclass to call cancelHeartbeat(),
        // which must also catch this next beat.
        armHeartbeat();
        sendHeartbeat();
    });
}

void RelayChannelSocket::sendHeartbeat()
{
    if (!m_socket)
        return;
    // A heartbeat always encodes. One the socket refused has ended the socket
    // already; a reply limit armed now would outlive it.
    if (!writeFrame(Json::array({ nullptr, nextRef(), "phoenix", "heartbeat", Json::object() })))
        return;
    // Cleared by whatever message arrives next, not just by the heartbeat's reply. At 8 s against
    // a 30 s period, it runs out before the next beat is due.
    m_replyTimer = Clock::instance().schedule(relay_socket::kHeartbeatReply, [this] {
        retire(m_replyTimer);
        report(Happening::heartbeatTimeout, {});
        m_joined = false;
        // The abort's closed signal leads to onEnded(), which reports the end and schedules the
        // reconnect.
        closeSocket();
    });
}

bool RelayChannelSocket::writeFrame(const Json& frame)
{
    if (!m_socket)
        return false;
    // An encoding error throws here, before the socket is touched, so the connection survives it.
    const std::string text = frame.dump();
    const QString kind
        = frame.size() >= 4 && frame[3].is_string() ? qstr(frame[3].get<std::string>()) : QStringLiteral("?");
    if (!m_socket->sendText(QString::fromStdString(text))) {
        failSend(kind);
        return false;
    }
    NetMeter::instance().out(kind, qint64(text.size()));
    return true;
}

void RelayChannelSocket::failSend(const QString& kind)
{
    EventLog::instance().log(
        u"relay", u"send_fail", Json { { "kind", kind }, { "path", EventLog::path(m_url.path()) } });
    // A write error has already ended the socket through its own signals;
    // a socket that merely takes nothing more is ended here the same way.
    if (!m_socket)
        return;
    report(Happening::streamError, QStringLiteral("send failed"));
    onEnded();
}

void RelayChannelSocket::onText(const QString& text)
{
    // Reset ahead of parsing, because even an unreadable text shows that the connection is alive.
    m_replyTimer.reset();
    try {
        const InboundFrame frame = InboundFrame::parse(text);
        NetMeter::instance().into(frame.event, frame.length);
        // An exception thrown by the subclass's handling is caught below too and reported as a
        // parse error; the socket stays open.
        handleFrame(frame);
    } catch (const std::exception& error) {
        report(Happening::parseError, QString::fromUtf8(error.what()));
    }
}

void RelayChannelSocket::onEnded()
{
    // Leaves m_socket null, which is how failSend() knows that a write error has already ended the
    // socket and does not end it twice.
    discard(m_socket);
    m_replyTimer.reset();
    m_joined = false;
    report(Happening::closed, {});
    scheduleReconnect();
}

std::pair<int, int> RelayChannelSocket::nextBackoff()
{
    m_attempt = std::min(m_attempt + 1, relay_socket::kMaxAttempt);
    const int step = relay_socket::kBackoffSteps[m_attempt - 1];
    // The fourth attempt has step 5, giving 2500 ms plus 0 to 2500 ms of jitter. From the sixth on
    // the step stays 12, so 6000 to 12000 ms.
    return { step, step * 500 + jitter(step * 500) };
}

void RelayChannelSocket::armReconnect(std::chrono::milliseconds delay)
{
    // The new handle replaces an earlier one, so at most one reconnect is pending.
    m_reconnectTimer = Clock::instance().schedule(delay, [this] {
        retire(m_reconnectTimer);
        // Detached: the open runs on by itself; it checks that the channel still exists.
        openSocket();
    });
}

} // namespace velkani
