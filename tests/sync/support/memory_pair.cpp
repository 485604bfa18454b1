/*
 * Moves frames between two ends by posting calls to the application object, so nothing arrives
 * until the event loop runs, and then in posting order. Both kinds of send go through deferred()
 * to send(), which records the frame, applies onTheWay and posts the results to the peer's stream.
 */
#include "tests/sync/support/memory_pair.h"

#include "app/sync/sync_failure.h"

#include <QCoreApplication>

#include <coroutine>

namespace velkani::test {

std::pair<std::shared_ptr<MemoryEnd>, std::shared_ptr<MemoryEnd>> memoryPair()
{
    auto a = std::make_shared<MemoryEnd>();
    auto b = std::make_shared<MemoryEnd>();
    // The links are weak, so the ends do not keep each other alive; a frame for an end that is
    // gone is dropped.
    a->m_peer = b;
    b->m_peer = a;
    return { a, b };
}

void MemoryEnd::send(SyncFrame frame)
{
    if (m_closed)
        throw SyncFailure(QStringLiteral("closed"));
    // Taken before the push, so the first frame has index 0.
    const int index = int(m_sent.size());
    m_sent.push_back(frame);
    std::vector<SyncFrame> delivered = onTheWay ? onTheWay(index, std::move(frame)) : std::vector { std::move(frame) };
    for (SyncFrame& each : delivered) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [peer = m_peer, each = std::move(each)] {
                if (auto end = peer.lock())
                    end->arrive(each);
            },
            Qt::QueuedConnection);
    }
}

namespace {

// Awaiting this posts the resumption, so the coroutine goes on from the event loop.
struct NextPass {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept { }
};

} // namespace

QCoro::Task<> MemoryEnd::deferred(SyncFrame frame)
{
    if (deferSends)
        co_await NextPass {};
    // If the end closed during the wait, this throws "closed".
    send(std::move(frame));
}

QCoro::Task<> MemoryEnd::sendText(QString text)
{
    auto sending = deferred(std::move(text));
    co_await std::move(sending);
}

QCoro::Task<> MemoryEnd::sendBytes(QByteArray bytes)
{
    auto sending = deferred(std::move(bytes));
    co_await std::move(sending);
}

QCoro::Task<qint64> MemoryEnd::buffered()
{
    co_return queued;
}

QCoro::Task<> MemoryEnd::close()
{
    if (m_closed)
        co_return;
    // Set first, so a second close posts nothing. The peer's end is queued behind frames already
    // posted and cannot overtake them.
    m_closed = true;
    m_frames.end();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [peer = m_peer] {
            if (auto end = peer.lock())
                end->arriveEnd();
        },
        Qt::QueuedConnection);
}

void MemoryEnd::arrive(SyncFrame frame)
{
    m_frames.add(std::move(frame));
}

void MemoryEnd::arriveEnd()
{
    m_frames.end();
}

} // namespace velkani::test
