#pragma once

// AVX2 arithmetic mod a prime q < 2^23 on eight 32-bit lanes, and the NTT
// and its inverse on 256 coefficients, shared by the ML-KEM and ML-DSA
// kernels. Only files built with -mavx2 include this. Values enter and leave
// as representatives in [0, q); nothing branches on or indexes by them.
//
// Both standards number their twiddle factors the same way: layer `len`
// (half the butterfly span) uses zeta[128 / len + g] for its group g, and
// the inverse transform uses zeta[256 / len - 1 - g].

#include <immintrin.h>

#include <cstdint>
#include <utility>

namespace velkani::pq::avx2 {

using V = __m256i;

inline V splat(uint32_t x)
{
    return _mm256_set1_epi32(static_cast<int>(x));
}

inline V load(const uint32_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const V*>(p));
}

inline void store(uint32_t* p, V v)
{
    _mm256_storeu_si256(reinterpret_cast<V*>(p), v);
}

// x mod q for x in [0, 2q): x - q wraps above x exactly when x < q.
template <uint32_t Q> inline V reduceOnce(V x)
{
    return _mm256_min_epu32(x, _mm256_sub_epi32(x, splat(Q)));
}

template <uint32_t Q> inline V add(V a, V b)
{
    return reduceOnce<Q>(_mm256_add_epi32(a, b));
}

template <uint32_t Q> inline V sub(V a, V b)
{
    return reduceOnce<Q>(_mm256_sub_epi32(_mm256_add_epi32(a, splat(Q)), b));
}

// floor(a * m / 2^32) per lane.
inline V mulHigh(V a, V m)
{
    const V even = _mm256_srli_epi64(_mm256_mul_epu32(a, m), 32);
    const V odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(m, 32));
    return _mm256_blend_epi32(even, odd, 0xAA);
}

// a * z mod q for any 32-bit a and a known z, with shoup = floor(z * 2^32 / q):
// the quotient estimate is at most one low.
template <uint32_t Q> inline V mulConst(V a, V z, V shoup)
{
    const V quotient = mulHigh(a, shoup);
    return reduceOnce<Q>(_mm256_sub_epi32(_mm256_mullo_epi32(a, z), _mm256_mullo_epi32(quotient, splat(Q))));
}

// x mod q for any 32-bit x < 2^32 / 2 (Barrett with m = floor(2^32 / q); the
// estimate is at most one low).
template <uint32_t Q> inline V reduce32(V x)
{
    constexpr uint32_t m = static_cast<uint32_t>((static_cast<uint64_t>(1) << 32) / Q);
    return reduceOnce<Q>(_mm256_sub_epi32(x, _mm256_mullo_epi32(mulHigh(x, splat(m)), splat(Q))));
}

template <uint32_t Q> constexpr uint32_t shoupOf(uint32_t z)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(z) << 32) / Q);
}

// Columns become rows in a block of eight vectors.
inline void transpose8(V (&r)[8])
{
    const V t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const V t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const V t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const V t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const V s0 = _mm256_unpacklo_epi64(t0, t2), s1 = _mm256_unpackhi_epi64(t0, t2);
    const V s2 = _mm256_unpacklo_epi64(t1, t3), s3 = _mm256_unpackhi_epi64(t1, t3);
    const V s4 = _mm256_unpacklo_epi64(t4, t6), s5 = _mm256_unpackhi_epi64(t4, t6);
    const V s6 = _mm256_unpacklo_epi64(t5, t7), s7 = _mm256_unpackhi_epi64(t5, t7);
    r[0] = _mm256_permute2x128_si256(s0, s4, 0x20);
    r[1] = _mm256_permute2x128_si256(s1, s5, 0x20);
    r[2] = _mm256_permute2x128_si256(s2, s6, 0x20);
    r[3] = _mm256_permute2x128_si256(s3, s7, 0x20);
    r[4] = _mm256_permute2x128_si256(s0, s4, 0x31);
    r[5] = _mm256_permute2x128_si256(s1, s5, 0x31);
    r[6] = _mm256_permute2x128_si256(s2, s6, 0x31);
    r[7] = _mm256_permute2x128_si256(s3, s7, 0x31);
}

// Twiddle factors laid out for the vector code. Layers with len >= 8 take one
// factor per group; the lowest layers (len 4, 2 and, for ML-DSA, 1) work on
// transposed blocks of 64 coefficients, where lane r holds row r of the
// block, so they take a vector of eight factors per block and row group.
template <uint32_t Q, int Zetas> struct NttTables {
    uint32_t zeta[Zetas], zetaShoup[Zetas];
    uint32_t lowFwd[3][4][4][8], lowFwdShoup[3][4][4][8];
    uint32_t lowInv[3][4][4][8], lowInvShoup[3][4][4][8];

    constexpr explicit NttTables(const uint32_t (&z)[Zetas])
        : zeta {}, zetaShoup {}, lowFwd {}, lowFwdShoup {}, lowInv {}, lowInvShoup {}
    {
        for (int i = 0; i < Zetas; ++i) {
            zeta[i] = z[i];
            zetaShoup[i] = shoupOf<Q>(z[i]);
        }
        // Layer index s: len = 4 >> s. Row c of a block belongs to the group
        // starting at (c & ~(2 len - 1)), so h = c / (2 len) picks the vector.
        for (int s = 0; s < 3; ++s) {
            const int len = 4 >> s;
            if (2 * (128 / len) - 1 >= Zetas)
                continue; // ML-KEM stops at len 2
            for (int b = 0; b < 4; ++b)
                for (int h = 0; h < 8 / (2 * len); ++h)
                    for (int r = 0; r < 8; ++r) {
                        const int g = (64 * b + 8 * r + 2 * len * h) / (2 * len);
                        const int fwd = 128 / len + g, inv = 256 / len - 1 - g;
                        lowFwd[s][b][h][r] = z[fwd];
                        lowFwdShoup[s][b][h][r] = shoupOf<Q>(z[fwd]);
                        lowInv[s][b][h][r] = z[inv];
                        lowInvShoup[s][b][h][r] = shoupOf<Q>(z[inv]);
                    }
        }
    }
};

// The forward butterfly without reducing its sums: mulConst takes any
// 32-bit b, so each layer only adds q to the bound. After the eight layers
// at most, values stay below 9q < 2^31, which reduce32 brings back.
template <uint32_t Q> inline void lazyButterfly(V& a, V& b, V z, V zs)
{
    const V t = mulConst<Q>(b, z, zs);
    b = _mm256_sub_epi32(_mm256_add_epi32(a, splat(Q)), t);
    a = _mm256_add_epi32(a, t);
}

template <uint32_t Q> inline void invButterfly(V& a, V& b, V z, V zs)
{
    const V t = a;
    a = add<Q>(t, b);
    b = mulConst<Q>(sub<Q>(b, t), z, zs);
}

// Rows C and C + Len of a transposed block pair up in the layers below 8;
// everything is fixed at compile time so the block stays in registers.
template <uint32_t Q, int Len, bool Inverse, int C>
inline void lowPair(V (&r)[8], const uint32_t (&z)[4][8], const uint32_t (&zs)[4][8])
{
    if constexpr ((C & Len) == 0) {
        const V zv = load(z[C / (2 * Len)]), zsv = load(zs[C / (2 * Len)]);
        if constexpr (Inverse)
            invButterfly<Q>(r[C], r[C + Len], zv, zsv);
        else
            lazyButterfly<Q>(r[C], r[C + Len], zv, zsv);
    }
}

template <uint32_t Q, int Len, bool Inverse, int... C>
inline void lowLayer(V (&r)[8], const uint32_t (&z)[4][8], const uint32_t (&zs)[4][8], std::integer_sequence<int, C...>)
{
    (lowPair<Q, Len, Inverse, C>(r, z, zs), ...);
}

// Forward NTT down to the layer len = MinLen (2 for ML-KEM, 1 for ML-DSA).
template <int MinLen, uint32_t Q, int Zetas> void ntt(uint32_t* f, const NttTables<Q, Zetas>& t)
{
    for (int len = 128; len >= 8; len /= 2) {
        const int d = len / 8;
        for (int g = 0; g < 128 / len; ++g) {
            const int i = 128 / len + g;
            const V z = splat(t.zeta[i]), zs = splat(t.zetaShoup[i]);
            for (int j = 2 * d * g; j < 2 * d * g + d; ++j) {
                V a = load(f + 8 * j), b = load(f + 8 * (j + d));
                lazyButterfly<Q>(a, b, z, zs);
                store(f + 8 * j, a);
                store(f + 8 * (j + d), b);
            }
        }
    }
    constexpr auto rows = std::make_integer_sequence<int, 8>();
    for (int blk = 0; blk < 4; ++blk) {
        V r[8];
        for (int c = 0; c < 8; ++c)
            r[c] = load(f + 64 * blk + 8 * c);
        transpose8(r);
        lowLayer<Q, 4, false>(r, t.lowFwd[0][blk], t.lowFwdShoup[0][blk], rows);
        lowLayer<Q, 2, false>(r, t.lowFwd[1][blk], t.lowFwdShoup[1][blk], rows);
        if constexpr (MinLen == 1)
            lowLayer<Q, 1, false>(r, t.lowFwd[2][blk], t.lowFwdShoup[2][blk], rows);
        transpose8(r);
        for (int c = 0; c < 8; ++c)
            store(f + 64 * blk + 8 * c, reduce32<Q>(r[c]));
    }
}

// Inverse NTT from the layer len = MinLen up, then the scaling by nInverse.
template <int MinLen, uint32_t Q, int Zetas> void invNtt(uint32_t* f, const NttTables<Q, Zetas>& t, uint32_t nInverse)
{
    constexpr auto rows = std::make_integer_sequence<int, 8>();
    for (int blk = 0; blk < 4; ++blk) {
        V r[8];
        for (int c = 0; c < 8; ++c)
            r[c] = load(f + 64 * blk + 8 * c);
        transpose8(r);
        if constexpr (MinLen == 1)
            lowLayer<Q, 1, true>(r, t.lowInv[2][blk], t.lowInvShoup[2][blk], rows);
        lowLayer<Q, 2, true>(r, t.lowInv[1][blk], t.lowInvShoup[1][blk], rows);
        lowLayer<Q, 4, true>(r, t.lowInv[0][blk], t.lowInvShoup[0][blk], rows);
        transpose8(r);
        for (int c = 0; c < 8; ++c)
            store(f + 64 * blk + 8 * c, r[c]);
    }
    for (int len = 8; len <= 128; len *= 2) {
        const int d = len / 8;
        for (int g = 0; g < 128 / len; ++g) {
            const int i = 256 / len - 1 - g;
            const V z = splat(t.zeta[i]), zs = splat(t.zetaShoup[i]);
            for (int j = 2 * d * g; j < 2 * d * g + d; ++j) {
                V a = load(f + 8 * j), b = load(f + 8 * (j + d));
                invButterfly<Q>(a, b, z, zs);
                store(f + 8 * j, a);
                store(f + 8 * (j + d), b);
            }
        }
    }
    const V n = splat(nInverse), ns = splat(shoupOf<Q>(nInverse));
    for (int j = 0; j < 32; ++j)
        store(f + 8 * j, mulConst<Q>(load(f + 8 * j), n, ns));
}

} // namespace velkani::pq::avx2
