// The AVX2 kernels against the portable ones on the same random inputs: any
// lane, layer or reduction slip shows as a differing coefficient. Also checks
// that VELKANI_PQ_PORTABLE really selects the portable code.

#include "libs/pq/cpu_features.h"
#include "libs/pq/hash_batch.h"
#include "libs/pq/keccak4x_avx2.h"
#include "libs/pq/keccak4x_avx512.h"
#include "libs/pq/poly_kernels.h"
#include "libs/pq/random.h"
#include "libs/pq/sha3.h"
#include "libs/pq/xof_batch.h"
#include "tests/support/prerequisite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace velkani::pq;

namespace {

using Poly = std::array<uint32_t, 256>;

Poly randomPoly(uint32_t q)
{
    Poly p;
    EXPECT_TRUE(randomBytes(reinterpret_cast<uint8_t*>(p.data()), sizeof p));
    for (auto& c : p)
        c %= q;
    return p;
}

// Extreme coefficients as well as random ones: q - 1 everywhere stresses the
// lazy sums before their reduction.
std::array<Poly, 3> inputsFor(uint32_t q)
{
    Poly top;
    top.fill(q - 1);
    return { randomPoly(q), randomPoly(q), top };
}

bool haveAvx2()
{
    return __builtin_cpu_supports("avx2");
}

bool haveAvx512()
{
    return haveAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}

bool switchedOn(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value && *value != '0';
}

} // namespace

TEST(PqKernels, avx2_kem_kernels_equal_portable)
{
    if (!haveAvx2())
        VELKANI_SKIP_WITHOUT_PROCESSOR_FEATURE("AVX2"); // the portable path is the only one here
    const KemKernels &fast = kemAvx2Kernels(), &ref = kemPortableKernels();
    for (const Poly& a : inputsFor(3329))
        for (const Poly& b : inputsFor(3329)) {
            Poly x = a, y = a;
            fast.ntt(x.data());
            ref.ntt(y.data());
            EXPECT_EQ(x, y) << "ntt";
            fast.invNtt(x.data());
            ref.invNtt(y.data());
            EXPECT_EQ(x, y) << "invNtt";
            // Up to four products summed before one reduction.
            const uint32_t* as[4] = { a.data(), b.data(), a.data(), a.data() };
            const uint32_t* bs[4] = { b.data(), b.data(), a.data(), b.data() };
            for (int count = 1; count <= 4; ++count) {
                Poly dotX, dotY;
                fast.dotNtt(dotX.data(), as, bs, count);
                ref.dotNtt(dotY.data(), as, bs, count);
                EXPECT_EQ(dotX, dotY) << "dotNtt of " << count;
            }
        }
}

TEST(PqKernels, avx2_dsa_kernels_equal_portable)
{
    if (!haveAvx2())
        VELKANI_SKIP_WITHOUT_PROCESSOR_FEATURE("AVX2");
    const DsaKernels &fast = dsaAvx2Kernels(), &ref = dsaPortableKernels();
    for (const Poly& a : inputsFor(8380417))
        for (const Poly& b : inputsFor(8380417)) {
            Poly x = a, y = a;
            fast.ntt(x.data());
            ref.ntt(y.data());
            EXPECT_EQ(x, y) << "ntt";
            fast.invNtt(x.data());
            ref.invNtt(y.data());
            EXPECT_EQ(x, y) << "invNtt";
            fast.pointwise(x.data(), a.data(), b.data());
            ref.pointwise(y.data(), a.data(), b.data());
            EXPECT_EQ(x, y) << "pointwise";
            Poly accX = b, accY = b;
            fast.mulAcc(accX.data(), a.data(), b.data());
            ref.mulAcc(accY.data(), a.data(), b.data());
            EXPECT_EQ(accX, accY) << "mulAcc";
        }
}

namespace {

using Block = std::array<uint8_t, 168>;

Block blockOf(uint8_t byte)
{
    Block b;
    b.fill(byte);
    return b;
}

// Random bytes, none accepted, all accepted, and a repeated pattern whose
// candidates are q - 1 and q.
std::vector<Block> samplerBlocks(const std::array<uint8_t, 6>& edgePattern)
{
    Block random;
    EXPECT_TRUE(randomBytes(random.data(), random.size()));
    Block edges;
    for (size_t i = 0; i < edges.size(); ++i)
        edges[i] = edgePattern[i % 6];
    return { random, blockOf(0xFF), blockOf(0x00), edges };
}

// The same block through both samplers from several fill levels, including
// ones where the polynomial fills up in the middle of the block.
template <typename Sample> void expectSamplersAgree(Sample fast, Sample ref, const std::vector<Block>& blocks)
{
    for (size_t n = 0; n < blocks.size(); ++n)
        for (const size_t length : { size_t { 168 }, size_t { 136 }, size_t { 37 } })
            for (const int filled : { 0, 100, 200, 249, 255 }) {
                SCOPED_TRACE(testing::Message() << "block " << n << " length " << length << " filled " << filled);
                Poly x {}, y {};
                const int gotX = fast(x.data(), filled, blocks[n].data(), length);
                const int gotY = ref(y.data(), filled, blocks[n].data(), length);
                ASSERT_EQ(gotX, gotY);
                EXPECT_TRUE(std::equal(x.begin() + filled, x.begin() + gotX, y.begin() + filled));
            }
}

} // namespace

TEST(PqKernels, avx2_rejection_samplers_take_the_portable_values_in_order)
{
    if (!haveAvx2())
        VELKANI_SKIP_WITHOUT_PROCESSOR_FEATURE("AVX2");
    // ML-KEM: three bytes hold two 12-bit values, here 0xD00 and 0xD01 = q,
    // then 0xD01 and 0xD00.
    expectSamplersAgree(kemAvx2Kernels().sampleUniform, kemPortableKernels().sampleUniform,
        samplerBlocks({ 0x00, 0x1D, 0xD0, 0x01, 0x0D, 0xD0 }));
    // ML-DSA: 0x7FE000 = q - 1, then 0x7FE001 = q with the ignored top bit set.
    expectSamplersAgree(dsaAvx2Kernels().sampleUniform, dsaPortableKernels().sampleUniform,
        samplerBlocks({ 0x00, 0xE0, 0x7F, 0x01, 0xE0, 0xFF }));
    // ML-DSA's secret vectors: half-bytes 8 (kept) and 9 (dropped) side by side.
    expectSamplersAgree(dsaAvx2Kernels().sampleBounded, dsaPortableKernels().sampleBounded,
        samplerBlocks({ 0x98, 0x89, 0x08, 0x90, 0x00, 0x99 }));
}

TEST(PqKernels, avx2_decode12_reduces_and_flags_like_portable)
{
    if (!haveAvx2())
        VELKANI_SKIP_WITHOUT_PROCESSOR_FEATURE("AVX2");
    std::array<uint8_t, 384> random;
    ASSERT_TRUE(randomBytes(random.data(), random.size()));
    // Every value q - 1, then the same with q only in the last coefficient,
    // which the vector code reads through its padded tail.
    std::array<uint8_t, 384> reduced;
    for (size_t i = 0; i < reduced.size(); i += 3) {
        reduced[i] = 0x00;
        reduced[i + 1] = 0x0D;
        reduced[i + 2] = 0xD0;
    }
    std::array<uint8_t, 384> lastTooLarge = reduced;
    lastTooLarge[381] = 0x01;
    lastTooLarge[382] = 0x1D;
    lastTooLarge[383] = 0xD0;
    std::array<uint8_t, 384> allOnes;
    allOnes.fill(0xFF);
    const std::pair<const char*, std::array<uint8_t, 384>> cases[]
        = { { "random", random }, { "q - 1", reduced }, { "last is q", lastTooLarge }, { "all ones", allOnes } };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        Poly x, y;
        const uint32_t flagX = kemAvx2Kernels().decode12(x.data(), bytes.data());
        const uint32_t flagY = kemPortableKernels().decode12(y.data(), bytes.data());
        EXPECT_EQ(flagX != 0, flagY != 0);
        EXPECT_EQ(x, y);
    }
    Poly p;
    EXPECT_EQ(kemAvx2Kernels().decode12(p.data(), reduced.data()), 0u);
    EXPECT_NE(kemAvx2Kernels().decode12(p.data(), lastTooLarge.data()), 0u);
}

TEST(PqKernels, avx2_noise_sampler_equals_portable)
{
    if (!haveAvx2())
        VELKANI_SKIP_WITHOUT_PROCESSOR_FEATURE("AVX2");
    std::array<uint8_t, 128> random;
    ASSERT_TRUE(randomBytes(random.data(), random.size()));
    for (const uint8_t fill : { uint8_t { 0x00 }, uint8_t { 0xFF }, uint8_t { 0x55 }, uint8_t { 0xAA } }) {
        std::array<uint8_t, 128> even;
        even.fill(fill);
        for (const auto& bytes : { random, even }) {
            Poly x, y;
            kemAvx2Kernels().sampleCbd2(x.data(), bytes.data());
            kemPortableKernels().sampleCbd2(y.data(), bytes.data());
            EXPECT_EQ(x, y) << "fill " << int { fill };
        }
    }
}

// Every residue through Compress_d and every d-bit value through
// Decompress_d, for each width the two parameter sets use.
TEST(PqKernels, avx2_compression_equals_portable_on_every_value)
{
    if (!haveAvx2())
        VELKANI_SKIP_WITHOUT_PROCESSOR_FEATURE("AVX2");
    for (const int d : { 1, 4, 5, 10, 11 }) {
        SCOPED_TRACE(d);
        for (uint32_t first = 0; first < 3329; first += 256) {
            Poly in, x, y;
            for (uint32_t i = 0; i < 256; ++i)
                in[i] = std::min(first + i, 3328u);
            kemAvx2Kernels().compress(x.data(), in.data(), d);
            kemPortableKernels().compress(y.data(), in.data(), d);
            EXPECT_EQ(x, y) << "compress from " << first;
        }
        for (uint32_t first = 0; first < (1u << d); first += 256) {
            Poly in, x, y;
            for (uint32_t i = 0; i < 256; ++i)
                in[i] = (first + i) & ((1u << d) - 1);
            kemAvx2Kernels().decompress(x.data(), in.data(), d);
            kemPortableKernels().decompress(y.data(), in.data(), d);
            EXPECT_EQ(x, y) << "decompress from " << first;
        }
    }
}

// Four streams in step give the bytes of four separate SHAKE computations,
// for inputs shorter and longer than one block.
TEST(PqKernels, batched_shake_streams_equal_single_ones)
{
    for (const XofKind kind : { XofKind::Shake128, XofKind::Shake256 })
        for (const size_t length : { size_t { 0 }, size_t { 34 }, size_t { 135 }, size_t { 136 }, size_t { 200 } }) {
            SCOPED_TRACE(length);
            std::array<std::array<uint8_t, 200>, kXofLanes> in {};
            for (int l = 0; l < kXofLanes; ++l)
                in[l].fill(static_cast<uint8_t>(l * 31 + 1));
            XofBatch batch(kind, { in[0].data(), in[1].data(), in[2].data(), in[3].data() }, length, kXofLanes, 2);
            std::array<std::array<uint8_t, 3 * 168>, kXofLanes> got {};
            for (size_t blk = 0; blk < 3; ++blk)
                batch.squeezeBlock({ got[0].data() + blk * batch.rate(), got[1].data() + blk * batch.rate(),
                    got[2].data() + blk * batch.rate(), got[3].data() + blk * batch.rate() });
            for (int l = 0; l < kXofLanes; ++l) {
                Xof one(kind, { Bytes(in[l].data(), length) });
                std::array<uint8_t, 3 * 168> want {};
                one.squeeze(want.data(), 3 * batch.rate());
                EXPECT_EQ(got[l], want) << "lane " << l;
            }
        }
}

// Hashes run side by side give each one's own digest, whatever their kinds
// and lengths around the block size, and with the input split in two parts.
TEST(PqKernels, hashes_in_step_equal_separate_ones)
{
    std::array<uint8_t, 1700> in;
    ASSERT_TRUE(randomBytes(in.data(), in.size()));
    const size_t lengths[][4] = { { 0, 1, 135, 136 }, { 137, 271, 272, 1600 }, { 1568, 32, 1700, 0 } };
    for (const auto& set : lengths)
        for (const size_t jobCount : { size_t { 1 }, size_t { 2 }, size_t { 4 } }) {
            std::array<std::array<uint8_t, 136>, 4> got {}, want {};
            std::vector<HashJob> jobs;
            for (size_t l = 0; l < jobCount; ++l) {
                const auto kind = l % 2 ? HashKind::Shake256 : HashKind::Sha3_256;
                const size_t split = set[l] / 3, outLength = kind == HashKind::Sha3_256 ? 32 : 136 - l;
                jobs.push_back({ kind, { Bytes(in.data(), split), Bytes(in.data() + split, set[l] - split) },
                    got[l].data(), outLength });
                if (kind == HashKind::Sha3_256)
                    sha3_256(want[l].data(), { Bytes(in.data(), set[l]) });
                else
                    shake256(want[l].data(), outLength, { Bytes(in.data(), set[l]) });
            }
            hashInStep(jobs);
            for (size_t l = 0; l < jobCount; ++l)
                EXPECT_EQ(got[l], want[l]) << "length " << set[l] << " of " << jobCount << " jobs";
        }
}

// Chained permutations of random states: a wrong rotation, lane, truth table
// or round constant in any one round shows in every word that follows.
TEST(PqKernels, avx512_keccak_permutation_equals_avx2_one)
{
    if (!haveAvx512())
        VELKANI_SKIP_WITHOUT_PROCESSOR_FEATURE("AVX-512VL");
    for (int trial = 0; trial < 8; ++trial) {
        alignas(32) uint64_t fast[100], ref[100];
        ASSERT_TRUE(randomBytes(reinterpret_cast<uint8_t*>(ref), sizeof ref));
        std::copy(std::begin(ref), std::end(ref), fast);
        for (int round = 0; round < 64; ++round) {
            keccakF1600x4Avx512(fast);
            keccakF1600x4Avx2(ref);
            ASSERT_TRUE(std::equal(std::begin(fast), std::end(fast), std::begin(ref)))
                << "trial " << trial << ", permutation " << round;
        }
    }
}

TEST(PqKernels, portable_switch_selects_the_portable_kernels)
{
    const bool forced = switchedOn("VELKANI_PQ_PORTABLE");
    EXPECT_EQ(useAvx2(), !forced && haveAvx2());
    EXPECT_EQ(useAvx512(), useAvx2() && !switchedOn("VELKANI_PQ_NO_AVX512") && haveAvx512());
    EXPECT_EQ(&kemKernels(), useAvx2() ? &kemAvx2Kernels() : &kemPortableKernels());
    EXPECT_EQ(&dsaKernels(), useAvx2() ? &dsaAvx2Kernels() : &dsaPortableKernels());
}
