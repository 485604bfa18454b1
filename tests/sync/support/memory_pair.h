#pragma once

// Two ends of an in-memory sync transport: what one end sends arrives at the
// other through the event loop, in order. Each end can change what it sends
// on the way (drop, repeat, alter), report a fixed queue length, and have
// frames handed to it as if its peer had sent them.

#include "app/sync/sync_transport.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velkani::test {

class MemoryEnd final : public SyncTransport {
public:
    FrameStream& frames() override { return m_frames; }
    QCoro::Task<> sendText(QString text) override;
    QCoro::Task<> sendBytes(QByteArray bytes) override;
    QCoro::Task<qint64> buffered() override;
    QCoro::Task<> close() override;

    // Every frame this end sent, before any change on the way.
    const std::vector<SyncFrame>& sent() const { return m_sent; }
    bool closed() const { return m_closed; }
    // What the peer receives for the n-th frame (from 0) this end sends.
    std::function<std::vector<SyncFrame>(int index, SyncFrame frame)> onTheWay;
    qint64 queued = 0;
    // Each send first waits for a pass of the event loop, as a connection
    // that hands frames on later does.
    bool deferSends = false;
    // Hands `frame` to this end's listener as if the peer had sent it.
    void arrive(SyncFrame frame);
    void arriveEnd();

private:
    friend std::pair<std::shared_ptr<MemoryEnd>, std::shared_ptr<MemoryEnd>> memoryPair();
    void send(SyncFrame frame);
    QCoro::Task<> deferred(SyncFrame frame);

    FrameStream m_frames;
    std::weak_ptr<MemoryEnd> m_peer;
    std::vector<SyncFrame> m_sent;
    bool m_closed = false;
};

std::pair<std::shared_ptr<MemoryEnd>, std::shared_ptr<MemoryEnd>> memoryPair();

} // namespace velkani::test
