#pragma once

// Packing of fixed-width unsigned values into bytes, least significant bit
// first, as both standards define their byte encodings.

#include <cstddef>
#include <cstdint>

namespace velkani::pq {

inline void packBits(const uint32_t* values, size_t count, int bits, uint8_t* out)
{
    uint64_t acc = 0;
    int held = 0;
    for (size_t i = 0; i < count; ++i) {
        acc |= static_cast<uint64_t>(values[i]) << held;
        held += bits;
        while (held >= 8) {
            *out++ = static_cast<uint8_t>(acc);
            acc >>= 8;
            held -= 8;
        }
    }
}

inline void unpackBits(const uint8_t* in, size_t count, int bits, uint32_t* values)
{
    uint64_t acc = 0;
    int held = 0;
    const uint64_t mask = (static_cast<uint64_t>(1) << bits) - 1;
    for (size_t i = 0; i < count; ++i) {
        while (held < bits) {
            acc |= static_cast<uint64_t>(*in++) << held;
            held += 8;
        }
        values[i] = static_cast<uint32_t>(acc & mask);
        acc >>= bits;
        held -= bits;
    }
}

} // namespace velkani::pq
