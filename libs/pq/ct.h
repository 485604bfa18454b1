#pragma once

// Constant-time helpers shared by ML-KEM and ML-DSA: masks, selection,
// comparison and modular reduction, none of which branch on or index by
// their inputs.

#include <cstddef>
#include <cstdint>

namespace velkani::pq {

// All ones when x is non-zero, else zero.
inline uint32_t ctNonZeroMask(uint32_t x)
{
    return static_cast<uint32_t>(0) - ((x | (static_cast<uint32_t>(0) - x)) >> 31);
}

// Zero when the buffers are equal, otherwise non-zero; reads every byte.
inline uint32_t ctDiffer(const uint8_t* a, const uint8_t* b, size_t n)
{
    uint8_t acc = 0;
    for (size_t i = 0; i < n; ++i)
        acc |= static_cast<uint8_t>(a[i] ^ b[i]);
    return acc;
}

// dst = mask ? src : dst, for a mask of all ones or all zeros.
inline void ctCopyIf(uint8_t* dst, const uint8_t* src, size_t n, uint32_t mask)
{
    const auto m = static_cast<uint8_t>(mask);
    for (size_t i = 0; i < n; ++i)
        dst[i] = static_cast<uint8_t>(dst[i] ^ (m & (dst[i] ^ src[i])));
}

// x mod Q for x < 2Q, by a masked subtraction.
template <uint32_t Q> inline uint32_t ctSubQ(uint32_t x)
{
    uint32_t t = x - Q;
    return t + (Q & (static_cast<uint32_t>(0) - (t >> 31)));
}

// x mod Q for any 64-bit x: Barrett reduction with m = floor(2^64 / Q); the
// estimate is off by at most one, which one masked subtraction fixes.
template <uint32_t Q> inline uint32_t ctReduce(uint64_t x)
{
    __extension__ using U128 = unsigned __int128;
    constexpr uint64_t m = UINT64_MAX / Q;
    const auto quotient = static_cast<uint64_t>((static_cast<U128>(x) * m) >> 64);
    return ctSubQ<Q>(static_cast<uint32_t>(x - quotient * Q));
}

// base^exp mod Q; for building constant tables at compile time only (it
// branches on the exponent).
template <uint32_t Q> constexpr uint32_t powMod(uint32_t base, uint32_t exp)
{
    uint64_t result = 1;
    uint64_t b = base % Q;
    while (exp) {
        if (exp & 1)
            result = result * b % Q;
        b = b * b % Q;
        exp >>= 1;
    }
    return static_cast<uint32_t>(result);
}

// The low `Bits` bits of x in reverse order.
template <int Bits> constexpr uint32_t bitReverse(uint32_t x)
{
    uint32_t r = 0;
    for (int i = 0; i < Bits; ++i)
        r |= ((x >> i) & 1) << (Bits - 1 - i);
    return r;
}

// Products, sums and differences of representatives in [0, Q), reduced.
template <uint32_t Q> inline uint32_t mulMod(uint32_t a, uint32_t b)
{
    return ctReduce<Q>(static_cast<uint64_t>(a) * b);
}
template <uint32_t Q> inline uint32_t addMod(uint32_t a, uint32_t b)
{
    return ctSubQ<Q>(a + b);
}
template <uint32_t Q> inline uint32_t subMod(uint32_t a, uint32_t b)
{
    return ctSubQ<Q>(a + Q - b);
}

// floor(x / D) without a division instruction: the Barrett estimate with
// m = floor(2^32 / D) is low by at most one, and a mask corrects it.
template <uint32_t D> inline uint32_t ctDiv(uint32_t x)
{
    constexpr uint64_t m = (static_cast<uint64_t>(1) << 32) / D;
    const auto est = static_cast<uint32_t>((static_cast<uint64_t>(x) * m) >> 32);
    const uint32_t rem = x - est * D;
    return est + ((D - 1 - rem) >> 31);
}

// Overwrites memory in a way the optimiser must keep.
void secureZero(void* p, size_t n);

} // namespace velkani::pq
