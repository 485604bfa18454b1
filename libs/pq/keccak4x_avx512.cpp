/*
 * Runs the same 24 rounds on four interleaved states as the AVX2 permutation, with the vectors
 * loaded from and stored back to the caller's array. Ternary logic computes theta's five-way
 * parities in two steps and chi in one. The array must be 32-byte aligned, and the processor must
 * support AVX-512VL.
 */
#include "libs/pq/keccak4x_avx512.h"

#include "libs/pq/keccak_constants.h"

#include <immintrin.h>

#include <utility>

namespace velkani::pq {

namespace {

// Truth tables for _mm256_ternarylogic_epi64(a, b, c, ...).
constexpr int kXor3 = 0x96; // a ^ b ^ c
// Bit (a << 2 | b << 1 | c) of the table is the result: bits 1, 4, 6 and 7 are set, so a = 0, b =
// 0, c = 1 gives 1.
constexpr int kChi = 0xD2; // a ^ (~b & c)

template <int R> inline __m256i rotl(__m256i x)
{
    if constexpr (R == 0)
        return x;
    else
        return _mm256_rol_epi64(x, R);
}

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

void keccakF1600x4Avx512(uint64_t states[100])
{
    __m256i a[25], b[25], c[5], d[5];
    for (int i = 0; i < 25; ++i)
        a[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(states + 4 * i));
    for (uint64_t rc : keccak::kRoundConstants) {
#pragma GCC unroll 5
        for (int x = 0; x < 5; ++x)
            c[x] = _mm256_ternarylogic_epi64(
                _mm256_ternarylogic_epi64(a[x], a[x + 5], a[x + 10], kXor3), a[x + 15], a[x + 20], kXor3);
#pragma GCC unroll 5
        for (int x = 0; x < 5; ++x)
            d[x] = _mm256_xor_si256(c[(x + 4) % 5], rotl<1>(c[(x + 1) % 5]));
        rhoPiAll(b, a, d, std::make_integer_sequence<int, 25>());
#pragma GCC unroll 5
        // The operand order matters here, since the table treats a, b and c differently.
        for (int y = 0; y < 25; y += 5)
#pragma GCC unroll 5
            for (int x = 0; x < 5; ++x)
                a[y + x] = _mm256_ternarylogic_epi64(b[y + x], b[y + (x + 1) % 5], b[y + (x + 2) % 5], kChi);
        a[0] = _mm256_xor_si256(a[0], _mm256_set1_epi64x(static_cast<long long>(rc)));
    }
    for (int i = 0; i < 25; ++i)
        _mm256_store_si256(reinterpret_cast<__m256i*>(states + 4 * i), a[i]);
}

} // namespace velkani::pq
