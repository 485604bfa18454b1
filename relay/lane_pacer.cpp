#include "relay/lane_pacer.h"

#include "relay/relay_server.h"

#include <QWebSocket>

namespace velkani::relay {
namespace {

// How soon a frame the budget could not pay for is tried again.
constexpr int kRetryMs = 20;

} // namespace

LanePacer::LanePacer(QWebSocket* ws, RelayServer& server, std::function<void(const QString&)> handle)
    : QObject(ws), m_ws(ws), m_server(server), m_peer(ws->peerAddress().toString()), m_handle(std::move(handle))
{
    m_next.setSingleShot(true);
    connect(&m_next, &QTimer::timeout, this, &LanePacer::pump);
}

void LanePacer::add(const QString& text)
{
    const qint64 bytes = text.size();
    if (m_waitingBytes + bytes > m_server.limits().maxAnonymousMessageBytes) {
        m_frames.clear();
        m_waitingBytes = 0;
        m_ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("too many frames waiting"));
        return;
    }
    m_frames.push_back(text);
    m_waitingBytes += bytes;
    if (m_frames.size() == 1 && !m_next.isActive())
        pump();
}

void LanePacer::pump()
{
    if (m_frames.empty())
        return;
    const qint64 bytes = m_frames.front().size();
    if (!m_server.takeAnonymousBudget(m_peer, bytes * kLaneByteWeight + kLaneFrameCost)) {
        m_next.start(kRetryMs);
        return;
    }
    const QString text = std::move(m_frames.front());
    m_frames.pop_front();
    m_waitingBytes -= bytes;
    m_handle(text);
    // The next frame waits for a turn of the event loop: other clients' first.
    if (!m_frames.empty())
        m_next.start(0);
}

} // namespace velkani::relay
