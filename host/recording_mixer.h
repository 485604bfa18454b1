#pragma once

// Mixes the 16 kHz samples of the two recorded sources (the microphone and
// what the desktop plays). Each source waits in its pending buffer for the
// other; once either holds more than 100 ms, the source that is behind counts
// as silence, so the recording grows in real time when one source is quiet.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velkani::host {

class RecordingMixer {
public:
    static constexpr std::size_t pendingBound = 1600;

    std::vector<std::int16_t>& microphonePending() { return m_microphone; }
    std::vector<std::int16_t>& outputPending() { return m_output; }

    // One capture cycle's share after new samples were appended: what both
    // sources have, and then, past the bound, the rest with silence.
    std::vector<std::int16_t> takeCycle();
    // At the end: everything pending, the shorter source padded with silence.
    std::vector<std::int16_t> takeAll();

private:
    std::vector<std::int16_t> take(std::size_t count);

    std::vector<std::int16_t> m_microphone;
    std::vector<std::int16_t> m_output;
};

} // namespace velkani::host
