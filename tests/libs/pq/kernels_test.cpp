// The AVX2 kernels against the portable ones on the same random inputs: any
// lane, layer or reduction slip shows as a differing coefficient. Also checks
// that VELKANI_PQ_PORTABLE really selects the portable code.

#include "libs/pq/cpu_features.h"
#include "libs/pq/poly_kernels.h"
#include "libs/pq/random.h"
#include "libs/pq/sha3.h"
#include "libs/pq/xof_batch.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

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

} // namespace

TEST(PqKernels, avx2_kem_kernels_equal_portable)
{
    if (!haveAvx2())
        GTEST_SKIP() << "no AVX2 on this processor"; // the portable path is the only one here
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
            Poly accX = b, accY = b;
            fast.mulAccNtt(accX.data(), a.data(), b.data());
            ref.mulAccNtt(accY.data(), a.data(), b.data());
            EXPECT_EQ(accX, accY) << "mulAccNtt";
        }
}

TEST(PqKernels, avx2_dsa_kernels_equal_portable)
{
    if (!haveAvx2())
        GTEST_SKIP() << "no AVX2 on this processor";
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
            XofBatch batch(kind, { in[0].data(), in[1].data(), in[2].data(), in[3].data() }, length, kXofLanes);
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

TEST(PqKernels, portable_switch_selects_the_portable_kernels)
{
    const char* portable = std::getenv("VELKANI_PQ_PORTABLE");
    const bool forced = portable && *portable && *portable != '0';
    EXPECT_EQ(useAvx2(), !forced && haveAvx2());
    EXPECT_EQ(&kemKernels(), useAvx2() ? &kemAvx2Kernels() : &kemPortableKernels());
    EXPECT_EQ(&dsaKernels(), useAvx2() ? &dsaAvx2Kernels() : &dsaPortableKernels());
}
