#pragma once

// Keccak-f[1600] on four states at once with AVX2. The states are
// interleaved: word i of state l is at [4 * i + l].

#include <cstdint>

namespace velkani::pq {

void keccakF1600x4(uint64_t states[100]);

} // namespace velkani::pq
