#pragma once

// The four-way Keccak-f[1600] the batched hashes run: the AVX-512VL one
// where useAvx512() holds, else the AVX2 one (cpu_features.h). Only called
// when useAvx2() holds.

#include <cstdint>

namespace velkani::pq {

void keccakF1600x4(uint64_t states[100]);

} // namespace velkani::pq
