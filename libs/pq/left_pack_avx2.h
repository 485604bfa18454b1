#pragma once

// The permutation that moves the lanes selected by an 8-bit mask to the
// front of a vector, in order, for the rejection samplers (built with
// -mavx2). The table is indexed by the mask, so only public data may select.

#include <immintrin.h>

#include <array>
#include <cstdint>

namespace velkani::pq::avx2 {

// Entry m holds, byte by byte, the indices of the set bits of m.
constexpr std::array<uint64_t, 256> makeLeftPackTable()
{
    std::array<uint64_t, 256> t {};
    for (unsigned m = 0; m < 256; ++m) {
        int next = 0;
        for (unsigned lane = 0; lane < 8; ++lane)
            if (m & (1u << lane))
                t[m] |= static_cast<uint64_t>(lane) << (8 * next++);
    }
    return t;
}

inline constexpr std::array<uint64_t, 256> kLeftPack = makeLeftPackTable();

inline __m256i leftPack(unsigned mask)
{
    return _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(kLeftPack[mask])));
}

} // namespace velkani::pq::avx2
