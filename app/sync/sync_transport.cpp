/*
 * Buffers incoming frames until a listener arrives, then hands them on as they come. Frames,
 * failure and end all become events passed to deliver, which drops them after a cancel, queues
 * them while nobody listens and otherwise calls the matching callback.
 */
#include "app/sync/sync_transport.h"

#include <stdexcept>

namespace velkani {

void FrameStream::listen(FrameListener listener)
{
    if (m_listening || m_cancelled)
        throw std::logic_error("frame stream already listened to");
    m_listener = std::move(listener);
    m_listening = true;
    // A callback may cancel the stream, so the flag is tested on each turn. The event leaves the
    // queue before delivery because cancel clears m_held.
    while (!m_held.empty() && !m_cancelled) {
        Event event = std::move(m_held.front());
        m_held.pop_front();
        deliver(std::move(event));
    }
}

void FrameStream::cancel()
{
    m_cancelled = true;
    m_listener = {};
    m_held.clear();
}

void FrameStream::add(SyncFrame frame)
{
    if (m_ended)
        return;
    deliver(Event { std::move(frame), nullptr });
}

void FrameStream::fail(std::exception_ptr error)
{
    if (m_ended)
        return;
    m_ended = true;
    deliver(Event { std::nullopt, std::move(error) });
}

void FrameStream::end()
{
    if (m_ended)
        return;
    m_ended = true;
    deliver(Event {});
}

void FrameStream::deliver(Event event)
{
    if (m_cancelled)
        return;
    if (!m_listening) {
        m_held.push_back(std::move(event));
        return;
    }
    // A listener may cancel the stream from inside its own call, so each
    // call runs on a copy.
    if (event.frame) {
        if (auto on = m_listener.frame)
            on(std::move(*event.frame));
    } else if (event.error) {
        if (auto on = m_listener.error)
            on(event.error);
    } else if (auto on = m_listener.end) {
        on();
    }
}

} // namespace velkani
