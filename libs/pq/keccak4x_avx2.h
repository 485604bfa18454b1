#pragma once

// Keccak-f[1600] on four states at once with AVX2. The states are
// interleaved: word i of state l is at [4 * i + l].

#include <cstddef>
#include <cstdint>

namespace velkani::pq {

void keccakF1600x4Avx2(uint64_t states[100]);

// The first `words` words of each of the four states into out[l], as bytes.
void keccakExtractx4(const uint64_t states[100], size_t words, uint8_t* const out[4]);

} // namespace velkani::pq
