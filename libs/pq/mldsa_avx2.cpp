// ML-DSA's polynomial kernels with AVX2 (built with -mavx2).

#include "libs/pq/left_pack_avx2.h"
#include "libs/pq/mldsa_tables.h"
#include "libs/pq/ntt_avx2.h"
#include "libs/pq/poly_kernels.h"

#include <cstring>

namespace velkani::pq {

namespace {

using namespace avx2;
using dsa::Q;

constexpr NttTables<Q, 256> kNtt(dsa::kZetas.z);

// -q^-1 mod 2^32, by Newton's iteration (each step doubles the correct bits).
constexpr uint32_t negQInverse()
{
    uint32_t inv = Q;
    for (int i = 0; i < 5; ++i)
        inv *= 2 - Q * inv;
    return 0u - inv;
}

constexpr uint32_t kQNegInv = negQInverse();
constexpr uint32_t kMontR = static_cast<uint32_t>((static_cast<uint64_t>(1) << 32) % Q);

// a·b mod q: a Montgomery reduction of the 46-bit products (a·b·2^-32 in
// [0, 2q)), then multiplied back by 2^32 mod q.
inline V mulMod(V a, V b)
{
    const V qv = splat(Q), qinv = splat(kQNegInv);
    const V even = _mm256_mul_epu32(a, b);
    const V odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
    const V evenR = _mm256_srli_epi64(_mm256_add_epi64(even, _mm256_mul_epu32(_mm256_mul_epu32(even, qinv), qv)), 32);
    const V oddR = _mm256_add_epi64(odd, _mm256_mul_epu32(_mm256_mul_epu32(odd, qinv), qv));
    const V mont = reduceOnce<Q>(_mm256_blend_epi32(evenR, oddR, 0xAA));
    return mulConst<Q>(mont, splat(kMontR), splat(shoupOf<Q>(kMontR)));
}

void nttAvx2(uint32_t* w)
{
    avx2::ntt<1>(w, kNtt);
}

void invNttAvx2(uint32_t* w)
{
    avx2::invNtt<1>(w, kNtt, dsa::kNInverse);
}

void pointwiseAvx2(uint32_t* out, const uint32_t* a, const uint32_t* b)
{
    for (int k = 0; k < 32; ++k)
        store(out + 8 * k, mulMod(load(a + 8 * k), load(b + 8 * k)));
}

void mulAccAvx2(uint32_t* acc, const uint32_t* a, const uint32_t* b)
{
    for (int k = 0; k < 32; ++k)
        store(acc + 8 * k, add<Q>(load(acc + 8 * k), mulMod(load(a + 8 * k), load(b + 8 * k))));
}

// Eight three-byte candidates per step (four from each 128-bit half), the
// accepted ones moved to the front; the block's tail and the last few
// coefficients go through the portable code.
int sampleUniformAvx2(uint32_t* out, int filled, const uint8_t* block, size_t length)
{
    const V pick = _mm256_setr_epi8(
        0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const V mask = splat(0x7FFFFF), bound = splat(Q);
    size_t pos = 0;
    for (; pos + 28 <= length && filled <= 256 - 8; pos += 24) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + pos));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + pos + 12));
        const V bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
        const V candidates = _mm256_and_si256(_mm256_shuffle_epi8(bytes, pick), mask);
        const auto accepted
            = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(bound, candidates))));
        store(out + filled, _mm256_permutevar8x32_epi32(candidates, leftPack(accepted)));
        filled += __builtin_popcount(accepted);
    }
    return dsaPortableKernels().sampleUniform(out, filled, block + pos, length - pos);
}

// Eight half-bytes (four bytes, low half first) per step.
int sampleBoundedAvx2(uint32_t* out, int filled, const uint8_t* block, size_t length)
{
    const V shifts = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
    const V nibble = splat(15), nine = splat(9), eta = splat(4), qv = splat(Q);
    size_t pos = 0;
    for (; pos + 4 <= length && filled <= 256 - 8; pos += 4) {
        uint32_t word;
        std::memcpy(&word, block + pos, 4);
        const V z = _mm256_and_si256(_mm256_srlv_epi32(splat(word), shifts), nibble);
        const V centred = _mm256_sub_epi32(eta, z);
        const V value = _mm256_add_epi32(centred, _mm256_and_si256(_mm256_srai_epi32(centred, 31), qv));
        const auto accepted
            = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(nine, z))));
        store(out + filled, _mm256_permutevar8x32_epi32(value, leftPack(accepted)));
        filled += __builtin_popcount(accepted);
    }
    return dsaPortableKernels().sampleBounded(out, filled, block + pos, length - pos);
}

} // namespace

const DsaKernels& dsaAvx2Kernels()
{
    static constexpr DsaKernels kernels { nttAvx2, invNttAvx2, pointwiseAvx2, mulAccAvx2, sampleUniformAvx2,
        sampleBoundedAvx2 };
    return kernels;
}

} // namespace velkani::pq
