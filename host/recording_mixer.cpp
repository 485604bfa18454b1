/*
 * Sums two sample queues position by position and removes what was mixed, so their fronts stay
 * aligned in time.
 */
#include "host/recording_mixer.h"

#include <algorithm>

namespace velkani::host {

namespace {

void dropFront(std::vector<std::int16_t>& samples, std::size_t count)
{
    // The cap matters when padding: count may exceed the shorter queue, and erasing past its end
    // is undefined.
    samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(std::min(count, samples.size())));
}

} // namespace

std::vector<std::int16_t> RecordingMixer::take(std::size_t count)
{
    std::vector<std::int16_t> mixed;
    mixed.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double a = i < m_microphone.size() ? m_microphone[i] / 32768.0 : 0.0;
        const double b = i < m_output.size() ? m_output[i] / 32768.0 : 0.0;
        // Clamping keeps loud sums from overflowing: 16384 and 8192 give 0.75, stored as 24575,
        // while 1.5 is held at 32767.
        mixed.push_back(std::int16_t(std::clamp(a + b, -1.0, 1.0) * 32767.0));
    }
    dropFront(m_microphone, count);
    dropFront(m_output, count);
    return mixed;
}

std::vector<std::int16_t> RecordingMixer::takeCycle()
{
    std::vector<std::int16_t> mixed = take(std::min(m_microphone.size(), m_output.size()));
    // One queue is now empty. With 2000 and 300 pending, 300 are mixed, and the 1700 left exceed
    // 1600, so they go out against silence.
    if (m_microphone.size() > pendingBound || m_output.size() > pendingBound) {
        const std::vector<std::int16_t> rest = takeAll();
        mixed.insert(mixed.end(), rest.begin(), rest.end());
    }
    return mixed;
}

std::vector<std::int16_t> RecordingMixer::takeAll()
{
    return take(std::max(m_microphone.size(), m_output.size()));
}

} // namespace velkani::host
