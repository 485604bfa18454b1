#pragma once

// What the live channel and the sealed lane share: one WebSocket to the relay
// at a time, the RelayFrame form [join_ref, ref, topic, event, payload], the
// heartbeat every 30 s with its 8 s reply limit, the 11 s connect guard and
// the reconnect backoff by attempt (1, 2, 3, 5, 8, 12 s, each drawn from half
// the step to the whole step). Subclasses say what the join is, what inbound
// frames mean and how each happening is reported.

#include "app/util/clock.h"
#include "app/util/json.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace velkani {

class WebSocketClient;

namespace relay_socket {
using namespace std::chrono_literals;
// Heartbeat period and how long a heartbeat may stay unanswered.
inline constexpr auto kHeartbeat = 30s;
inline constexpr auto kHeartbeatReply = 8s;
// How long an opened socket may take to be joined.
inline constexpr auto kConnectGuard = 11s;
// Reconnect steps in seconds, by attempt (capped at the last).
inline constexpr int kBackoffSteps[] = { 1, 2, 3, 5, 8, 12 };
inline constexpr int kMaxAttempt = 6;
} // namespace relay_socket

// One inbound frame, read. Throws on anything that is not a list with a text event.
struct InboundFrame {
    Json ref; // element 1, as sent
    QString topic; // element 2 when text, else empty
    QString event;
    Json payload; // element 4, null when the list is shorter
    qsizetype length = 0;

    static InboundFrame parse(const QString& text);
};

class RelayChannelSocket : public QObject {
    Q_OBJECT
public:
    ~RelayChannelSocket() override;

    bool joined() const { return m_joined; }
    bool hasSocket() const { return m_socket != nullptr; }
    int attempt() const { return m_attempt; }
    bool reconnectScheduled() const { return m_reconnectTimer != nullptr; }

protected:
    enum class Happening { openFailed, streamError, connectTimeout, heartbeatTimeout, closed, parseError };

    RelayChannelSocket(QUrl url, int firstRef);

    // Runs the open steps: drops the old socket and timers, opens a new one,
    // sends the join and starts the heartbeat and the guard.
    QCoro::Task<> openSocket();
    // "ws" or "wss" by the base URL's scheme, its authority, then `pathAndQuery`.
    static QUrl socketUrl(const QUrl& base, const QString& pathAndQuery);

    QString nextRef();
    // Encodes and writes the frame when a socket exists; throws when encoding fails.
    // Returns whether it was written. A socket that refuses the frame has
    // failed: the refusal is logged and the socket ends as on a stream error.
    bool writeFrame(const Json& frame);
    void sendHeartbeat();
    // Draws the next backoff for the attempt count (raised, at most 6):
    // {step in seconds, delay in ms}.
    std::pair<int, int> nextBackoff();
    void resetAttempt() { m_attempt = 0; }
    void armReconnect(std::chrono::milliseconds delay);
    void cancelReconnect() { m_reconnectTimer.reset(); }
    void cancelHeartbeat() { m_heartbeatTimer.reset(); }
    void cancelGuard() { m_guardTimer.reset(); }
    void cancelAllTimers();
    // Drops the socket's subscription and closes it; no end-of-stream follows.
    void dropSocket();
    // Closes the socket; its end of stream follows as usual.
    void closeSocket();
    void setJoined(bool joined) { m_joined = joined; }

    virtual bool isStopped() const = 0;
    virtual void beforeOpen() { }
    virtual void sendJoin() = 0;
    virtual void handleFrame(const InboundFrame& frame) = 0;
    virtual void report(Happening happening, const QString& text) = 0;
    virtual void scheduleReconnect() = 0;

private:
    void onText(const QString& text);
    void onEnded();
    void failSend(const QString& kind);
    void armHeartbeat();
    // A timer that fired keeps its handle here until the next one fires: a
    // handle is not destroyed from inside its own callback.
    void retire(std::unique_ptr<ScheduledCall>& timer) { m_fired = std::move(timer); }

    QUrl m_url;
    int m_refCounter;
    std::unique_ptr<WebSocketClient> m_socket;
    quint64 m_generation = 0;
    bool m_joined = false;
    int m_attempt = 0;
    std::unique_ptr<ScheduledCall> m_heartbeatTimer;
    std::unique_ptr<ScheduledCall> m_replyTimer;
    std::unique_ptr<ScheduledCall> m_guardTimer;
    std::unique_ptr<ScheduledCall> m_reconnectTimer;
    std::unique_ptr<ScheduledCall> m_fired;
};

} // namespace velkani
