/*
 * Applies Keccak-f[1600] to four interleaved states in step: a 256-bit vector holds the same word
 * of all four, so no state affects another. The permutation loads 25 vectors, runs 24 rounds
 * between two arrays and stores the result in place. The extractor then undoes the interleaving to
 * give each state's leading words as bytes. Both use aligned vector access, so the states must
 * start on a 32-byte boundary.
 */
#include "libs/pq/keccak4x_avx2.h"

#include "libs/pq/keccak_constants.h"

#include <immintrin.h>

#include <cstring>
#include <utility>

namespace velkani::pq {

namespace {

template <int R> inline __m256i rotl(__m256i x)
{
    if constexpr (R == 0)
        return x;
    else
        return _mm256_or_si256(_mm256_slli_epi64(x, R), _mm256_srli_epi64(x, 64 - R));
}

// Theta's column parities come in; then rho and pi.
template <int I> inline void rhoPi(__m256i (&b)[25], const __m256i (&a)[25], const __m256i (&d)[5])
{
    b[keccak::piTarget(I)] = rotl<keccak::kRho[I]>(_mm256_xor_si256(a[I], d[I % 5]));
}

template <int... I>
inline void rhoPiAll(__m256i (&b)[25], const __m256i (&a)[25], const __m256i (&d)[5], std::integer_sequence<int, I...>)
{
    (rhoPi<I>(b, a, d), ...);
}

} // namespace

void keccakF1600x4Avx2(uint64_t states[100])
{
    __m256i a[25], b[25], c[5], d[5];
    for (int i = 0; i < 25; ++i)
        a[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(states + 4 * i));
    for (uint64_t rc : keccak::kRoundConstants) {
#pragma GCC unroll 5
        for (int x = 0; x < 5; ++x)
            c[x] = _mm256_xor_si256(
                _mm256_xor_si256(_mm256_xor_si256(a[x], a[x + 5]), _mm256_xor_si256(a[x + 10], a[x + 15])), a[x + 20]);
#pragma GCC unroll 5
        // Mixes in the two neighbouring columns; (x + 4) % 5 is x - 1 without going negative.
        for (int x = 0; x < 5; ++x)
            d[x] = _mm256_xor_si256(c[(x + 4) % 5], rotl<1>(c[(x + 1) % 5]));
        rhoPiAll(b, a, d, std::make_integer_sequence<int, 25>());
#pragma GCC unroll 5
        // Chi reads only b, so a can be overwritten while its neighbours are still to be computed.
        for (int y = 0; y < 25; y += 5)
#pragma GCC unroll 5
            for (int x = 0; x < 5; ++x)
                a[y + x] = _mm256_xor_si256(b[y + x], _mm256_andnot_si256(b[y + (x + 1) % 5], b[y + (x + 2) % 5]));
        a[0] = _mm256_xor_si256(a[0], _mm256_set1_epi64x(static_cast<long long>(rc)));
    }
    for (int i = 0; i < 25; ++i)
        _mm256_store_si256(reinterpret_cast<__m256i*>(states + 4 * i), a[i]);
}

// Four words of the four states at a time: a 4x4 transpose of 64-bit words
// turns four interleaved vectors into four runs of 32 bytes, one per state.
void keccakExtractx4(const uint64_t states[100], size_t words, uint8_t* const out[4])
{
    size_t w = 0;
    for (; w + 4 <= words; w += 4) {
        const __m256i* p = reinterpret_cast<const __m256i*>(states + 4 * w);
        const __m256i r0 = _mm256_load_si256(p), r1 = _mm256_load_si256(p + 1);
        const __m256i r2 = _mm256_load_si256(p + 2), r3 = _mm256_load_si256(p + 3);
        const __m256i t0 = _mm256_unpacklo_epi64(r0, r1), t1 = _mm256_unpackhi_epi64(r0, r1);
        const __m256i t2 = _mm256_unpacklo_epi64(r2, r3), t3 = _mm256_unpackhi_epi64(r2, r3);
        // With r0 holding word w of states 0 to 3, t0 is words w and w + 1 of state 0, then of
        // state 2. Joining the low halves of t0 and t2 gives state 0, the high halves state 2; t1
        // and t3 give states 1 and 3.
        const __m256i lanes[4] = { _mm256_permute2x128_si256(t0, t2, 0x20), _mm256_permute2x128_si256(t1, t3, 0x20),
            _mm256_permute2x128_si256(t0, t2, 0x31), _mm256_permute2x128_si256(t1, t3, 0x31) };
        for (int l = 0; l < 4; ++l)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[l] + 8 * w), lanes[l]);
    }
    // Leftover words go singly: 17 words take four vector passes and one pass here.
    for (; w < words; ++w)
        for (int l = 0; l < 4; ++l)
            std::memcpy(out[l] + 8 * w, &states[4 * w + static_cast<size_t>(l)], 8);
}

} // namespace velkani::pq
