#pragma once

// Which kernels the library runs: the AVX2 ones when the processor has AVX2,
// unless VELKANI_PQ_PORTABLE is set in the environment, which keeps the
// portable code (so every path can be run through the same tests). On top of
// AVX2, the four-way Keccak takes AVX-512VL when the processor and the
// operating system support it, unless VELKANI_PQ_NO_AVX512 is set. Decided
// once, on first use.

namespace velkani::pq {

bool useAvx2();
bool useAvx512();

} // namespace velkani::pq
