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
    // Closing resets the stream, and the other side's engine then drops the
    // frames it has received but not yet handed on: on a busy machine the
    // last ones (a run's final count) can still wait there. So what is
    // queued leaves first, and the other side is given time to take it and
    // close first, which shows it took everything.
    const auto open = [&channel] { return channel->state() == DataChannelState::open; };
    for (int pause = 0; open() && channel->bufferedAmount() > 0 && pause < sync_limits::kClosePauses; ++pause)
        co_await delayFor(sync_limits::kFlowPause);
    for (int pause = 0; open() && pause < sync_limits::kCloseGracePauses; ++pause)
        co_await delayFor(sync_limits::kFlowPause);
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
