#pragma once

// Which kernels the library runs: the AVX2 ones when the processor has AVX2,
// unless VELKANI_PQ_PORTABLE is set in the environment, which keeps the
// portable code (so both paths can be run through the same tests). Decided
// once, on first use.

namespace velkani::pq {

bool useAvx2();

} // namespace velkani::pq
