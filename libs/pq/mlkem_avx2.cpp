// ML-KEM's polynomial kernels with AVX2 (built with -mavx2).

#include "libs/pq/mlkem_tables.h"
#include "libs/pq/ntt_avx2.h"
#include "libs/pq/poly_kernels.h"

namespace velkani::pq {

namespace {

using namespace avx2;
using kem::Q;

constexpr NttTables<Q, 128> kNtt(kem::kTables.zeta);

// gamma for the four coefficient pairs of each vector, in the even lanes.
struct GammaLanes {
    uint32_t g[32][8];
};

constexpr GammaLanes makeGammaLanes()
{
    GammaLanes t {};
    for (int k = 0; k < 32; ++k)
        for (int lane = 0; lane < 8; lane += 2)
            t.g[k][lane] = kem::kTables.gamma[4 * k + lane / 2];
    return t;
}

constexpr GammaLanes kGamma = makeGammaLanes();

void nttAvx2(uint32_t* f)
{
    avx2::ntt(f, kNtt, 2);
}

void invNttAvx2(uint32_t* f)
{
    avx2::invNtt(f, kNtt, 2, kem::kNInverse);
}

// Pairs (a0, a1), (b0, b1) multiply modulo X^2 - gamma:
// c0 = a0·b0 + a1·b1·gamma, c1 = a0·b1 + a1·b0. Products of values below
// q fit 24 bits, so the sums stay far below 2^31 before one reduction.
void mulAccNttAvx2(uint32_t* acc, const uint32_t* a, const uint32_t* b)
{
    for (int k = 0; k < 32; ++k) {
        const V av = load(a + 8 * k), bv = load(b + 8 * k);
        const V direct = _mm256_mullo_epi32(av, bv); // a0·b0, a1·b1
        const V crossed = _mm256_mullo_epi32(av, _mm256_shuffle_epi32(bv, 0xB1)); // a0·b1, a1·b0
        const V twisted = _mm256_mullo_epi32(_mm256_shuffle_epi32(reduce32<Q>(direct), 0xB1), load(kGamma.g[k]));
        const V even = _mm256_add_epi32(direct, twisted);
        const V odd = _mm256_add_epi32(crossed, _mm256_shuffle_epi32(crossed, 0xB1));
        const V sum = reduce32<Q>(_mm256_blend_epi32(even, odd, 0xAA));
        store(acc + 8 * k, add<Q>(load(acc + 8 * k), sum));
    }
}

} // namespace

const KemKernels& kemAvx2Kernels()
{
    static constexpr KemKernels kernels { nttAvx2, invNttAvx2, mulAccNttAvx2 };
    return kernels;
}

} // namespace velkani::pq
