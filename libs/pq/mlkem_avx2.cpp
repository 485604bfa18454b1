// ML-KEM's polynomial kernels with AVX2 (built with -mavx2).

#include "libs/pq/left_pack_avx2.h"
#include "libs/pq/mlkem_tables.h"
#include "libs/pq/ntt_avx2.h"
#include "libs/pq/poly_kernels.h"

#include <cstring>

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
    avx2::ntt<2>(f, kNtt);
}

void invNttAvx2(uint32_t* f)
{
    avx2::invNtt<2>(f, kNtt, kem::kNInverse);
}

// Pairs (a0, a1), (b0, b1) multiply modulo X^2 - gamma:
// c0 = a0·b0 + a1·b1·gamma, c1 = a0·b1 + a1·b0. Each pair product is below
// 2q^2 < 2^25, so four of them summed stay below 2^31 for one reduction.
void dotNttAvx2(uint32_t* out, const uint32_t* const* a, const uint32_t* const* b, int count)
{
    for (int k = 0; k < 32; ++k) {
        V even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
        for (int j = 0; j < count; ++j) {
            const V av = load(a[j] + 8 * k), bv = load(b[j] + 8 * k);
            const V direct = _mm256_mullo_epi32(av, bv); // a0·b0, a1·b1
            const V crossed = _mm256_mullo_epi32(av, _mm256_shuffle_epi32(bv, 0xB1)); // a0·b1, a1·b0
            const V twisted = _mm256_mullo_epi32(_mm256_shuffle_epi32(reduce32<Q>(direct), 0xB1), load(kGamma.g[k]));
            even = _mm256_add_epi32(even, _mm256_add_epi32(direct, twisted));
            odd = _mm256_add_epi32(odd, _mm256_add_epi32(crossed, _mm256_shuffle_epi32(crossed, 0xB1)));
        }
        store(out + 8 * k, reduce32<Q>(_mm256_blend_epi32(even, odd, 0xAA)));
    }
}

// The eight 12-bit values in the first twelve of the sixteen bytes at p.
inline V unpack12(const uint8_t* p)
{
    // Lane 2g takes bytes 3g, 3g + 1 and keeps 12 bits; lane 2g + 1 takes
    // bytes 3g + 1, 3g + 2 and drops the low four. Groups 2 and 3 sit in the
    // upper half, which shuffles its own copy of the sixteen bytes.
    const V pick = _mm256_setr_epi8(0, 1, -1, -1, 1, 2, -1, -1, 3, 4, -1, -1, 4, 5, -1, -1, 6, 7, -1, -1, 7, 8, -1, -1,
        9, 10, -1, -1, 10, 11, -1, -1);
    const V shifts = _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4);
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const V pairs = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(bytes), pick);
    return _mm256_and_si256(_mm256_srlv_epi32(pairs, shifts), splat(0xFFF));
}

// Eight candidates from twelve bytes per step, the accepted ones moved to the
// front by a permutation picked from their acceptance mask; the last bytes of
// the block, and the last few coefficients, go through the portable code.
int sampleUniformAvx2(uint32_t* out, int filled, const uint8_t* block, size_t length)
{
    const V bound = splat(Q);
    size_t pos = 0;
    for (; pos + 16 <= length && filled <= 256 - 8; pos += 12) {
        const V candidates = unpack12(block + pos);
        const auto accepted
            = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(bound, candidates))));
        store(out + filled, _mm256_permutevar8x32_epi32(candidates, leftPack(accepted)));
        filled += __builtin_popcount(accepted);
    }
    return kemPortableKernels().sampleUniform(out, filled, block + pos, length - pos);
}

// The last eight values go through a padded copy so that no byte past the
// 384 is read.
uint32_t decode12Avx2(uint32_t* out, const uint8_t* in)
{
    const V top = splat(Q - 1);
    V overflow = _mm256_setzero_si256();
    for (int k = 0; k < 32; ++k) {
        uint8_t tail[16] = {};
        const uint8_t* src = in + 12 * k;
        if (k == 31)
            src = static_cast<const uint8_t*>(std::memcpy(tail, src, 12));
        const V values = unpack12(src);
        overflow = _mm256_or_si256(overflow, _mm256_cmpgt_epi32(values, top));
        store(out + 8 * k, reduceOnce<Q>(values));
    }
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(overflow)));
}

// Eight coefficients per 32-bit word: the word's bit-pair sums are spread
// over the lanes by variable shifts, then each lane takes x - y mod q.
void sampleCbd2Avx2(uint32_t* out, const uint8_t* buf)
{
    const V shifts = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
    const V three = splat(3), qv = splat(Q);
    for (int w = 0; w < 32; ++w) {
        uint32_t t;
        std::memcpy(&t, buf + 4 * w, 4);
        const uint32_t sums = (t & 0x55555555u) + ((t >> 1) & 0x55555555u);
        const V fields = _mm256_srlv_epi32(splat(sums), shifts);
        const V x = _mm256_and_si256(fields, three), y = _mm256_and_si256(_mm256_srli_epi32(fields, 2), three);
        store(out + 8 * w, reduceOnce<Q>(_mm256_sub_epi32(_mm256_add_epi32(x, qv), y)));
    }
}

// floor(((x << d) + q/2) / q) by the same Barrett estimate and correction as
// the portable ctDiv, on eight lanes.
void compressAvx2(uint32_t* out, const uint32_t* in, int d)
{
    constexpr uint32_t m = static_cast<uint32_t>((static_cast<uint64_t>(1) << 32) / Q);
    const __m128i shift = _mm_cvtsi32_si128(d);
    const V half = splat(Q / 2), qv = splat(Q), mv = splat(m), low = splat((1u << d) - 1);
    for (int k = 0; k < 32; ++k) {
        const V y = _mm256_add_epi32(_mm256_sll_epi32(load(in + 8 * k), shift), half);
        const V est = mulHigh(y, mv);
        const V rem = _mm256_sub_epi32(y, _mm256_mullo_epi32(est, qv));
        const V carry = _mm256_cmpgt_epi32(rem, _mm256_sub_epi32(qv, splat(1))); // rem >= q: all ones
        store(out + 8 * k, _mm256_and_si256(_mm256_sub_epi32(est, carry), low));
    }
}

void decompressAvx2(uint32_t* out, const uint32_t* in, int d)
{
    const __m128i shift = _mm_cvtsi32_si128(d);
    const V qv = splat(Q), half = splat(1u << (d - 1));
    for (int k = 0; k < 32; ++k)
        store(out + 8 * k, _mm256_srl_epi32(_mm256_add_epi32(_mm256_mullo_epi32(load(in + 8 * k), qv), half), shift));
}

} // namespace

const KemKernels& kemAvx2Kernels()
{
    static constexpr KemKernels kernels { nttAvx2, invNttAvx2, dotNttAvx2, sampleUniformAvx2, decode12Avx2,
        sampleCbd2Avx2, compressAvx2, decompressAvx2 };
    return kernels;
}

} // namespace velkani::pq
