// Accumulated known-answer tests: thousands of key pairs, encapsulations and
// signatures drawn from a fixed SHAKE-128 stream, hashed into one digest.
//
// ML-DSA-65 digests are the published ones. The published ML-KEM digests of
// this procedure (f7db260e… for 768, 47ac888f… for 1024) were made with the
// draft of FIPS 203, whose key generation hashes d alone; the final standard
// hashes d with the rank byte k. Ours reproduce the draft values exactly with
// that one byte left out, and the final-standard digests below are the ones
// @noble/post-quantum 0.7.1 gives for the same procedure
// (oracle.mjs accumulate-kem <set> 10000).

#include "libs/pq/mldsa.h"
#include "libs/pq/mlkem.h"
#include "libs/pq/sha3.h"
#include "tests/libs/pq/pq_test_util.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velkani::pq;
using velkani::pq::test::hex;

namespace {

std::string accumulateKem(const KemParams& p, int count)
{
    Xof rng(XofKind::Shake128, {}, 1 << 20);
    Xof out(XofKind::Shake128, {});
    std::vector<uint8_t> ek(p.ekBytes()), dk(p.dkBytes()), ct(p.ctBytes()), randomCt(p.ctBytes());
    uint8_t seed[64], m[32], k[32], k2[32], kRandom[32];
    for (int i = 0; i < count; ++i) {
        rng.squeeze(seed, 64);
        rng.squeeze(m, 32);
        rng.squeeze(randomCt.data(), randomCt.size());
        mlkemKeyGen(p, ek.data(), dk.data(), seed);
        EXPECT_TRUE(mlkemEncaps(p, ct.data(), k, ek.data(), m));
        EXPECT_TRUE(mlkemDecaps(p, k2, ct.data(), dk.data()));
        EXPECT_EQ(hex(k, 32), hex(k2, 32)) << "round trip of test " << i;
        EXPECT_TRUE(mlkemDecaps(p, kRandom, randomCt.data(), dk.data()));
        out.absorb(ek);
        out.absorb(dk);
        out.absorb(ct);
        out.absorb(Bytes(k, 32));
        out.absorb(Bytes(kRandom, 32));
    }
    uint8_t digest[32];
    out.squeeze(digest, 32);
    return hex(digest, 32);
}

std::string accumulateDsa(int count)
{
    Xof rng(XofKind::Shake128, {}, 32 * static_cast<size_t>(count));
    Xof out(XofKind::Shake128, {});
    std::vector<uint8_t> pk(kDsaPublicKeyBytes), sk(kDsaSecretKeyBytes), sig(kDsaSignatureBytes);
    const uint8_t zeroRnd[32] = {};
    uint8_t seed[32];
    for (int i = 0; i < count; ++i) {
        rng.squeeze(seed, 32);
        mldsa65KeyGen(pk.data(), sk.data(), seed);
        out.absorb(pk);
        EXPECT_TRUE(mldsa65Sign(sig.data(), {}, {}, sk.data(), zeroRnd));
        out.absorb(sig);
        EXPECT_TRUE(mldsa65Verify(pk.data(), {}, {}, sig)) << "iteration " << i;
    }
    uint8_t digest[32];
    out.squeeze(digest, 32);
    return hex(digest, 32);
}

} // namespace

TEST(PqAccumulated, mlkem768_10000_match_final_standard_digest)
{
    EXPECT_EQ(accumulateKem(kMlKem768, 10000), "f959d18d3d1180121433bf0e05f11e7908cf9d03edc150b2b07cb90bef5bc1c1");
}

TEST(PqAccumulated, mlkem1024_10000_match_final_standard_digest)
{
    EXPECT_EQ(accumulateKem(kMlKem1024, 10000), "e3bf82b013307b2e9d47dde791ff6dfc82e694e6382404abdb948b908b75bad5");
}

TEST(PqAccumulated, mldsa65_100_match_published_digest)
{
    EXPECT_EQ(accumulateDsa(100), "8358a1843220194417cadbc2651295cd8fc65125b5a5c1a239a16dc8b57ca199");
}

TEST(PqAccumulated, mldsa65_10000_match_published_digest)
{
    EXPECT_EQ(accumulateDsa(10000), "5ff5e196f0b830c3b10a9eb5358e7c98a3a20136cb677f3ae3b90175c3ace329");
}
