#include "app/sync/rtc_transport.h"

#include "app/sync/sync_failure.h"
#include "app/sync/sync_limits.h"
#include "app/util/clock.h"

namespace velkani {

RtcTransport::RtcTransport(std::shared_ptr<DataChannel> channel) : m_channel(std::move(channel))
{
    connect(m_channel.get(), &DataChannel::message, this, [this](const DataChannelMessage& message) {
        if (message.binary)
            m_frames.add(message.data);
        else
            m_frames.add(message.text());
    });
    connect(m_channel.get(), &DataChannel::stateChanged, this, [this](DataChannelState state) {
        if (state == DataChannelState::closed)
            m_frames.end();
    });
}

void RtcTransport::requireOpen() const
{
    if (m_channel->state() != DataChannelState::open)
        throw SyncFailure(QStringLiteral("closed"));
}

QCoro::Task<> RtcTransport::sendText(QString text)
{
    requireOpen();
    m_channel->send(text);
    co_return;
}

QCoro::Task<> RtcTransport::sendBytes(QByteArray bytes)
{
    requireOpen();
    m_channel->send(bytes);
    co_return;
}

QCoro::Task<qint64> RtcTransport::buffered()
{
    co_return qint64(m_channel->bufferedAmount());
}

QCoro::Task<> RtcTransport::close()
{
    m_frames.end();
    const std::shared_ptr<DataChannel> channel = m_channel;
    try {
        channel->close();
    } catch (...) {
    }
    // The channel closes once what is queued has gone and the other side
    // took the close, which comes after every frame before it; the peer
    // connection torn down before then would drop the last frames (a
    // run's final count).
    for (int pause = 0; channel->state() != DataChannelState::closed && pause < sync_limits::kClosePauses; ++pause)
        co_await delayFor(sync_limits::kFlowPause);
}

} // namespace velkani
