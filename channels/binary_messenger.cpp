/*
 * Links two messenger ends in one process, so a message sent on one reaches the handler set on the
 * other. Messages and answers both travel as zero-delay timers tied to the pipe, so destroying the
 * pipe drops whatever is still queued.
 */
#include "channels/binary_messenger.h"

#include <QTimer>

namespace velkani::channels {

ChannelPipe::ChannelPipe(QObject* parent) : QObject(parent)
{
    m_host.m_pipe = this;
    m_app.m_pipe = this;
    m_host.m_peer = &m_app;
    m_app.m_peer = &m_host;
}

void ChannelPipe::End::send(const QString& channel, const QByteArray& message, BinaryReply reply)
{
    QPointer<ChannelPipe> pipe = m_pipe;
    auto replyLater = [pipe, reply = std::move(reply)](const QByteArray& answer) {
        if (!reply || !pipe)
            return;
        QTimer::singleShot(0, pipe, [reply, answer] { reply(answer); });
    };
    // The handler is looked up at delivery, so one set after send() but before the event loop runs
    // still gets the message.
    QTimer::singleShot(0, m_pipe, [peer = m_peer, channel, message, replyLater] {
        const auto it = peer->m_handlers.find(channel);
        if (it == peer->m_handlers.end()) {
            replyLater({});
            return;
        }
        // A copy: the handler may replace itself while it runs.
        BinaryHandler handler = it->second;
        handler(message, replyLater);
    });
}

void ChannelPipe::End::setHandler(const QString& channel, BinaryHandler handler)
{
    if (handler)
        m_handlers[channel] = std::move(handler);
    else
        m_handlers.erase(channel);
}

} // namespace velkani::channels
