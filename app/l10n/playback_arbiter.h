#pragma once

// Only one player of the app plays at a time: a player claims the arbiter
// before it starts and the previous holder is told to stop.

#include <functional>

namespace velkani {

class PlaybackArbiter {
public:
    static PlaybackArbiter& instance();

    // Makes `owner` the only player. A different holder's stop callback runs
    // first, synchronously; whatever it throws is ignored. A repeated claim by
    // the same owner only replaces its callback. `kind` is a caller's label.
    void claim(const char* kind, const void* owner, std::function<void()> stop);

    // Forgets `owner` without stopping it, when it is the holder.
    void release(const void* owner);

    // Stops the holder, if any, and forgets it.
    void stopAll();

    const void* holder() const { return m_holder; }

private:
    static void callIgnoringErrors(const std::function<void()>& stop);

    const void* m_holder = nullptr;
    std::function<void()> m_stop;
};

} // namespace velkani
