// ML-DSA's polynomial kernels with AVX2 (built with -mavx2).

#include "libs/pq/mldsa_tables.h"
#include "libs/pq/ntt_avx2.h"
#include "libs/pq/poly_kernels.h"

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
    avx2::ntt(w, kNtt, 1);
}

void invNttAvx2(uint32_t* w)
{
    avx2::invNtt(w, kNtt, 1, dsa::kNInverse);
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

} // namespace

const DsaKernels& dsaAvx2Kernels()
{
    static constexpr DsaKernels kernels { nttAvx2, invNttAvx2, pointwiseAvx2, mulAccAvx2 };
    return kernels;
}

} // namespace velkani::pq
