#pragma once

// Keccak-f[1600] on four interleaved states (laid out as for
// keccakF1600x4Avx2) with AVX-512VL on ymm registers: native 64-bit rotates
// and three-input logic take about half the instructions of the AVX2 round.

#include <cstdint>

namespace velkani::pq {

void keccakF1600x4Avx512(uint64_t states[100]);

} // namespace velkani::pq
