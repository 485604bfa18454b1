#pragma once

// Named channels that carry encoded messages between the host and the app.
// A message sent on a channel goes to the handler the other side set for it;
// the reply comes back once, later, on the sender's event loop. An empty
// reply means "not implemented" (also when no handler is set).

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>

namespace velkani::channels {

using BinaryReply = std::function<void(const QByteArray& reply)>;
using BinaryHandler = std::function<void(const QByteArray& message, BinaryReply reply)>;

class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;
    virtual void send(const QString& channel, const QByteArray& message, BinaryReply reply) = 0;
    // An empty handler removes the channel's handler.
    virtual void setHandler(const QString& channel, BinaryHandler handler) = 0;
};

// Two connected messenger ends inside one process: what one end sends reaches
// the other end's handlers. Delivery always goes through the event loop, so a
// send never re-enters the caller.
class ChannelPipe : public QObject {
public:
    class End final : public BinaryMessenger {
    public:
        void send(const QString& channel, const QByteArray& message, BinaryReply reply) override;
        void setHandler(const QString& channel, BinaryHandler handler) override;

    private:
        friend class ChannelPipe;
        ChannelPipe* m_pipe = nullptr;
        End* m_peer = nullptr;
        std::map<QString, BinaryHandler> m_handlers;
    };

    explicit ChannelPipe(QObject* parent = nullptr);
    End& hostEnd() { return m_host; }
    End& appEnd() { return m_app; }

private:
    End m_host;
    End m_app;
};

} // namespace velkani::channels
