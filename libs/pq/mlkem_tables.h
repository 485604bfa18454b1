#pragma once

// ML-KEM's constants: q, zeta[i] = 17^BitRev7(i) for the NTT layers and
// gamma[i] = 17^(2·BitRev7(i)+1) for the base-case products.

#include "libs/pq/ct.h"

#include <cstdint>

namespace velkani::pq::kem {

inline constexpr uint32_t Q = 3329;
inline constexpr uint32_t kNInverse = 3303; // 128^-1 mod q

struct Tables {
    uint32_t zeta[128];
    uint32_t gamma[128];
};

constexpr Tables makeTables()
{
    Tables t {};
    for (uint32_t i = 0; i < 128; ++i) {
        t.zeta[i] = powMod<Q>(17, bitReverse<7>(i));
        t.gamma[i] = powMod<Q>(17, 2 * bitReverse<7>(i) + 1);
    }
    return t;
}

inline constexpr Tables kTables = makeTables();

} // namespace velkani::pq::kem
