#include "app/l10n/playback_arbiter.h"

#include <utility>

namespace velkani {

PlaybackArbiter& PlaybackArbiter::instance()
{
    static PlaybackArbiter arbiter;
    return arbiter;
}

void PlaybackArbiter::claim(const char* /*kind*/, const void* owner, std::function<void()> stop)
{
    if (m_holder && m_holder != owner) {
        // Taken out first: the callback may claim or release in turn.
        auto previous = std::exchange(m_stop, {});
        m_holder = nullptr;
        callIgnoringErrors(previous);
    }
    m_holder = owner;
    m_stop = std::move(stop);
}

void PlaybackArbiter::release(const void* owner)
{
    if (owner != m_holder)
        return;
    m_holder = nullptr;
    m_stop = {};
}

void PlaybackArbiter::stopAll()
{
    auto stop = std::exchange(m_stop, {});
    m_holder = nullptr;
    callIgnoringErrors(stop);
}

void PlaybackArbiter::callIgnoringErrors(const std::function<void()>& stop)
{
    if (!stop)
        return;
    try {
        stop();
    } catch (...) {
        // A player that fails to stop must not keep another from starting.
    }
}

} // namespace velkani
