/*
 * Resamples a stream that arrives in packets of any size without a seam between them. open() sets
 * the step, and convert() then mixes each packet down to m_mono and walks it with m_position, an
 * index into m_mono that may lie between two samples. What the next packet needs is kept in m_last
 * and m_position, so packets must come in stream order.
 */
#include "host/source_converter.h"

#include <algorithm>
#include <cstring>

namespace velkani::host {

void SourceConverter::open(const SourceFormat& format)
{
    m_format = format;
    m_step = double(format.rate) / outputRate;
    m_position = 0.0;
    m_hasLast = false;
}

float SourceConverter::monoValue(const unsigned char* frame) const
{
    float sum = 0.0F;
    for (int channel = 0; channel < m_format.channels; ++channel) {
        if (m_format.isFloat) {
            float value = 0.0F;
            std::memcpy(&value, frame + std::size_t(channel) * 4, 4);
            sum += value;
        } else if (m_format.bits == 16) {
            // Copied with memcpy because the packet is plain bytes with no promise of alignment.
            std::int16_t value = 0;
            std::memcpy(&value, frame + std::size_t(channel) * 2, 2);
            sum += float(value) * (1.0F / 32768.0F);
        } else {
            std::int32_t value = 0;
            std::memcpy(&value, frame + std::size_t(channel) * 4, 4);
            sum += float(double(value) * (1.0 / 2147483648.0));
        }
    }
    return sum / float(m_format.channels);
}

void SourceConverter::convert(const void* data, std::size_t frames, bool silent, std::vector<std::int16_t>& out)
{
    m_mono.clear();
    // The previous packet's last sample becomes index 0, so interpolation can span the packet
    // border.
    if (m_hasLast)
        m_mono.push_back(m_last);
    const std::size_t sampleBytes = m_format.isFloat ? 4 : std::size_t(m_format.bits / 8);
    const std::size_t frameBytes = sampleBytes * m_format.channels;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t frame = 0; frame < frames; ++frame)
        m_mono.push_back(silent || !bytes ? 0.0F : monoValue(bytes + frame * frameBytes));

    const std::size_t count = m_mono.size();
    if (count == 0)
        return;
    if (count == 1) {
        m_last = m_mono[0];
        m_hasLast = true;
        return;
    }
    // Both neighbours, index and index + 1, must exist. At 48 kHz the step is 3: a first packet of
    // 480 frames gives positions 0 to 477, 160 samples, and stops at 480.
    while (double(count) > m_position + 1.0) {
        const auto index = std::size_t(m_position);
        const double fraction = m_position - double(index);
        const double value = std::clamp((1.0 - fraction) * m_mono[index] + fraction * m_mono[index + 1], -1.0, 1.0);
        out.push_back(std::int16_t(value * 32767.0));
        m_position += m_step;
    }
    m_last = m_mono[count - 1];
    m_hasLast = true;
    // Rebased to the kept sample as index 0: 480 - 479 leaves 1, the next packet's first frame.
    m_position = std::max(0.0, m_position - double(count - 1));
}

} // namespace velkani::host
