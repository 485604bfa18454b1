#pragma once

// The contract of every device-sync transport: whole frames, in order, in
// both directions, each a text (a string) or binary (a byte array).

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <variant>

namespace velkani {

using SyncFrame = std::variant<QString, QByteArray>;

struct FrameListener {
    std::function<void(SyncFrame frame)> frame;
    // The stream failed; nothing follows.
    std::function<void(std::exception_ptr error)> error;
    // The stream ended; nothing follows.
    std::function<void()> end;
};

// A single-listener stream of incoming frames. What arrives before anyone
// listens is held and handed over, in order, when the listener comes;
// nothing is added once the stream has failed or ended. Main thread only.
class FrameStream {
public:
    FrameStream() = default;
    FrameStream(const FrameStream&) = delete;
    FrameStream& operator=(const FrameStream&) = delete;

    // One listener per stream: a second call fails with std::logic_error.
    void listen(FrameListener listener);
    // Drops the listener and everything that would still come.
    void cancel();

    void add(SyncFrame frame);
    void fail(std::exception_ptr error);
    void end();
    bool ended() const { return m_ended; }

private:
    struct Event {
        std::optional<SyncFrame> frame;
        std::exception_ptr error;
    };
    void deliver(Event event);

    FrameListener m_listener;
    bool m_listening = false;
    bool m_cancelled = false;
    bool m_ended = false;
    std::deque<Event> m_held;
};

class SyncTransport {
public:
    virtual ~SyncTransport() = default;

    virtual FrameStream& frames() = 0;
    // Completes when the frame is handed to the connection.
    virtual QCoro::Task<> sendText(QString text) = 0;
    virtual QCoro::Task<> sendBytes(QByteArray bytes) = 0;
    // Bytes sent but still queued in the connection.
    virtual QCoro::Task<qint64> buffered() = 0;
    // Safe to call more than once.
    virtual QCoro::Task<> close() = 0;
};

} // namespace velkani
