#pragma once

// ML-DSA's modulus and NTT factors z[i] = 1753^BitRev8(i).

#include "libs/pq/ct.h"

#include <cstdint>

namespace velkani::pq::dsa {

inline constexpr uint32_t Q = 8380417;
inline constexpr uint32_t kNInverse = 8347681; // 256^-1 mod q

struct Zetas {
    uint32_t z[256];
};

constexpr Zetas makeZetas()
{
    Zetas t {};
    for (uint32_t i = 0; i < 256; ++i)
        t.z[i] = powMod<Q>(1753, bitReverse<8>(i));
    return t;
}

inline constexpr Zetas kZetas = makeZetas();

} // namespace velkani::pq::dsa
