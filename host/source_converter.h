#pragma once

// Turns one capture source's packets into 16 kHz mono 16-bit samples: each
// frame becomes the mean of its channels, and the rate changes by plain
// linear interpolation, carrying the fractional position and the last sample
// from one packet to the next.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velkani::host {

struct SourceFormat {
    std::uint16_t channels = 1;
    // 16 or 32 for integer samples; float samples are always read as 32-bit.
    std::uint16_t bits = 16;
    bool isFloat = false;
    std::uint32_t rate = 16000;
};

class SourceConverter {
public:
    static constexpr double outputRate = 16000.0;

    // Takes a device's format and starts a new stream: no position, no last sample.
    void open(const SourceFormat& format);

    // Appends the 16 kHz samples of one packet of `frames` interleaved frames
    // to `out`. A silent packet, or one without data, counts as zeros.
    void convert(const void* data, std::size_t frames, bool silent, std::vector<std::int16_t>& out);

private:
    float monoValue(const unsigned char* frame) const;

    SourceFormat m_format;
    double m_step = 1.0;
    double m_position = 0.0;
    float m_last = 0.0F;
    bool m_hasLast = false;
    std::vector<float> m_mono;
};

} // namespace velkani::host
