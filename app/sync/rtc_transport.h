#pragma once

// A sync transport over one data channel of a peer connection: each text
// message arrives as a string, each binary message as a byte array; the
// channel closing ends the frames.

#include "app/calls/media/data_channel.h"
#include "app/sync/sync_transport.h"

#include <QObject>

#include <memory>

namespace velkani {

class RtcTransport final : public QObject, public SyncTransport {
public:
    explicit RtcTransport(std::shared_ptr<DataChannel> channel);

    FrameStream& frames() override { return m_frames; }
    // SyncFailure "closed" once the channel is no longer open.
    QCoro::Task<> sendText(QString text) override;
    QCoro::Task<> sendBytes(QByteArray bytes) override;
    QCoro::Task<qint64> buffered() override;
    // Ends the frames; once what is queued has gone and the other side had
    // a moment to take it (or closed first), closes the channel and waits
    // (about 5 s at most) until it is closed, so that what was sent last
    // still arrives.
    QCoro::Task<> close() override;

    const DataChannel& channel() const { return *m_channel; }

private:
    void requireOpen() const;

    std::shared_ptr<DataChannel> m_channel;
    FrameStream m_frames;
};

} // namespace velkani
