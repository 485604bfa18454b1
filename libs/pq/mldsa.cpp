/*
 * Generates ML-DSA-65 keys, signs and verifies, on polynomials of 256 coefficients kept as
 * representatives in [0, Q). XOF streams stretch seeds into the matrix, secrets and masks, while
 * products are taken in the NTT domain through a kernel table, whose portable versions are defined
 * here. Signing repeats mask, commitment, challenge and response until the norm and hint limits
 * hold. Verification rebuilds the commitment from the response and hints, then compares challenge
 * hashes. Both sides must share the encodings, message prefix and decompose, since one differing
 * bit changes the hash.
 */
#include "libs/pq/mldsa.h"

#include "libs/pq/bitpack.h"
#include "libs/pq/ct.h"
#include "libs/pq/mldsa_tables.h"
#include "libs/pq/poly_kernels.h"
#include "libs/pq/xof_batch.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velkani::pq {

namespace {

using dsa::Q;
constexpr int N = 256;
constexpr int K = 6;
constexpr int L = 5;
constexpr int ETA = 4;
constexpr int TAU = 49;
constexpr int OMEGA = 55;
constexpr int D = 13;
constexpr uint32_t GAMMA1 = 1u << 19;
constexpr uint32_t GAMMA2 = (Q - 1) / 32;
// A challenge has TAU coefficients of 1 or -1 and a secret coefficient is at most ETA in size, so
// no coefficient of their product exceeds 49 * 4 = 196.
constexpr uint32_t BETA = TAU * ETA;
constexpr size_t CTILDE = 48;
constexpr size_t W1_BYTES = K * 128;

using Poly = std::array<uint32_t, N>;
template <size_t M> using Vec = std::array<Poly, M>;
using Matrix = std::array<Vec<L>, K>;

using dsa::kZetas;

constexpr auto mulq = mulMod<Q>;
constexpr auto addq = addMod<Q>;
constexpr auto subq = subMod<Q>;

// The representative of x in (-(q-1)/2, (q-1)/2].
inline int32_t centered(uint32_t x)
{
    // The subtraction wraps, setting the top bit, just when x is past the midpoint: Q - 1 gets an
    // all-ones mask and comes out as -1.
    const uint32_t above = static_cast<uint32_t>(0) - (((Q - 1) / 2 - x) >> 31);
    return static_cast<int32_t>(x - (Q & above));
}

// x mod q for x in (-q, q).
inline uint32_t fromSigned(int32_t x)
{
    const auto u = static_cast<uint32_t>(x);
    return u + (Q & (static_cast<uint32_t>(0) - (u >> 31)));
}

// Non-zero when some coefficient has |centered value| >= bound; looks at all.
template <size_t M> uint32_t normAtLeast(const Vec<M>& v, uint32_t bound)
{
    uint32_t out = 0;
    for (const auto& p : v)
        for (uint32_t c : p) {
            const int32_t s = centered(c);
            const int32_t sign = s >> 31;
            const auto mag = static_cast<uint32_t>((s ^ sign) - sign);
            // Wraps just when mag >= bound: with bound 10, mag 9 leaves 0 and mag 10 leaves all
            // ones, whose top bit is kept.
            out |= (bound - 1 - mag) >> 31;
        }
    return out;
}

void nttPortable(uint32_t* w)
{
    int m = 0;
    for (int len = 128; len >= 1; len /= 2) {
        for (int start = 0; start < N; start += 2 * len) {
            const uint32_t z = kZetas.z[++m];
            for (int j = start; j < start + len; ++j) {
                const uint32_t t = mulq(z, w[j + len]);
                w[j + len] = subq(w[j], t);
                w[j] = addq(w[j], t);
            }
        }
    }
}

void invNttPortable(uint32_t* w)
{
    int m = 256;
    for (int len = 1; len < N; len *= 2) {
        for (int start = 0; start < N; start += 2 * len) {
            // The forward transform uses entries 1 to 255 in order; this one walks them back. The
            // roots are powers of a zeta with zeta^256 = -1, so the negated entries taken
            // backwards serve as the inverses.
            const uint32_t z = Q - kZetas.z[--m];
            for (int j = start; j < start + len; ++j) {
                const uint32_t t = w[j];
                w[j] = addq(t, w[j + len]);
                w[j + len] = mulq(z, subq(t, w[j + len]));
            }
        }
    }
    // Each of the eight layers doubles the values, so the factor 256 is taken out at the end.
    for (int j = 0; j < N; ++j)
        w[j] = mulq(w[j], dsa::kNInverse);
}

void pointwisePortable(uint32_t* out, const uint32_t* a, const uint32_t* b)
{
    for (int i = 0; i < N; ++i)
        out[i] = mulq(a[i], b[i]);
}

void mulAccPortable(uint32_t* acc, const uint32_t* a, const uint32_t* b)
{
    for (int i = 0; i < N; ++i)
        acc[i] = addq(acc[i], mulq(a[i], b[i]));
}

void ntt(Poly& w)
{
    dsaKernels().ntt(w.data());
}

void invNtt(Poly& w)
{
    dsaKernels().invNtt(w.data());
}

void pointwise(Poly& out, const Poly& a, const Poly& b)
{
    dsaKernels().pointwise(out.data(), a.data(), b.data());
}

template <size_t M> void nttAll(Vec<M>& v)
{
    for (auto& p : v)
        ntt(p);
}

// w = A · v with v in the NTT domain; the result is back in the normal one.
void matMul(Vec<K>& w, const Matrix& a, const Vec<L>& v)
{
    for (int i = 0; i < K; ++i) {
        // The row sum is built up from zero in the NTT domain, so one inverse transform per row is
        // enough.
        w[i].fill(0);
        for (int j = 0; j < L; ++j)
            dsaKernels().mulAcc(w[i].data(), a[i][j].data(), v[j].data());
        invNtt(w[i]);
    }
}

// c · v for c in the NTT domain, back in the normal domain.
template <size_t M> void scaleAll(Vec<M>& out, const Poly& c, const Vec<M>& v)
{
    for (size_t i = 0; i < M; ++i) {
        pointwise(out[i], c, v[i]);
        invNtt(out[i]);
    }
}

// Streams of 2 + extra input bytes (a seed, then two index bytes) for up to
// four polynomials at once; `take` consumes one block of a stream and returns
// how many coefficients are now filled. The caller runs until all are full.
template <size_t SeedBytes, typename Take>
void sampleBatch(XofKind kind, const uint8_t* seed, const std::array<uint16_t, kXofLanes>& index, int lanes,
    int expectedBlocks, Poly* const* out, Take take)
{
    uint8_t inputs[kXofLanes][SeedBytes + 2];
    for (int l = 0; l < lanes; ++l) {
        std::memcpy(inputs[l], seed, SeedBytes);
        inputs[l][SeedBytes] = static_cast<uint8_t>(index[l]);
        inputs[l][SeedBytes + 1] = static_cast<uint8_t>(index[l] >> 8);
    }
    XofBatch xof(kind, { inputs[0], inputs[1], inputs[2], inputs[3] }, SeedBytes + 2, lanes, expectedBlocks);
    uint8_t blocks[kXofLanes][168];
    int filled[kXofLanes] = {};
    for (bool more = true; more;) {
        xof.squeezeBlock({ blocks[0], blocks[1], blocks[2], blocks[3] });
        more = false;
        for (int l = 0; l < lanes; ++l) {
            // A full lane is still squeezed while others need more; the portable samplers then
            // return N at once and leave its polynomial alone.
            filled[l] = take(*out[l], filled[l], blocks[l], xof.rate());
            more = more || filled[l] < N;
        }
    }
    secureZero(inputs, sizeof inputs);
    secureZero(blocks, sizeof blocks);
}

// RejNTTPoly's candidates: 23-bit values below q from 3-byte groups.
int sampleUniformPortable(uint32_t* p, int n, const uint8_t* block, size_t length)
{
    for (size_t pos = 0; pos + 3 <= length && n < N; pos += 3) {
        const uint8_t* b = block + pos;
        const uint32_t z = b[0] | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2] & 127) << 16);
        if (z < Q)
            p[n++] = z;
    }
    return n;
}

int takeUniform(Poly& p, int n, const uint8_t* block, size_t length)
{
    return dsaKernels().sampleUniform(p.data(), n, block, length);
}

// RejBoundedPoly's candidates: half-bytes below 9 map to eta - z. What the
// rejections reveal is only which stream values were thrown away.
int sampleBoundedPortable(uint32_t* p, int n, const uint8_t* block, size_t length)
{
    for (size_t pos = 0; pos < length && n < N; ++pos) {
        const int z0 = block[pos] & 15, z1 = block[pos] >> 4;
        if (z0 < 9)
            p[n++] = fromSigned(ETA - z0);
        // The low half-byte may have filled the last slot, so n is checked again before the high
        // one is stored.
        if (z1 < 9 && n < N)
            p[n++] = fromSigned(ETA - z1);
    }
    return n;
}

int takeBounded(Poly& p, int n, const uint8_t* block, size_t length)
{
    return dsaKernels().sampleBounded(p.data(), n, block, length);
}

void expandA(Matrix& a, const uint8_t rho[32])
{
    constexpr int count = K * L;
    for (int first = 0; first < count; first += kXofLanes) {
        const int lanes = std::min(kXofLanes, count - first);
        std::array<uint16_t, kXofLanes> index {};
        Poly* out[kXofLanes];
        for (int l = 0; l < lanes; ++l) {
            const int r = (first + l) / L, s = (first + l) % L;
            index[l] = static_cast<uint16_t>(r << 8 | s);
            out[l] = &a[r][s];
        }
        // 256 candidates of three bytes, nearly all accepted: five blocks.
        sampleBatch<32>(XofKind::Shake128, rho, index, lanes, 5, out, takeUniform);
    }
}

// s1 (nonces 0..L-1) and s2 (nonces L..L+K-1) from rho'.
void expandS(Vec<L>& s1, Vec<K>& s2, const uint8_t rhoPrime[64])
{
    constexpr int count = K + L;
    for (int first = 0; first < count; first += kXofLanes) {
        const int lanes = std::min(kXofLanes, count - first);
        std::array<uint16_t, kXofLanes> index {};
        Poly* out[kXofLanes];
        for (int l = 0; l < lanes; ++l) {
            const int r = first + l;
            index[l] = static_cast<uint16_t>(r);
            // s1 and s2 share one run of nonces, so a batch can straddle them: the second covers
            // nonces 4 to 7, which are s1[4] and s2[0] to s2[2].
            out[l] = r < L ? &s1[r] : &s2[r - L];
        }
        // Half-bytes accepted at 9/16: about 228 bytes, two blocks.
        sampleBatch<64>(XofKind::Shake256, rhoPrime, index, lanes, 2, out, takeBounded);
    }
}

void expandMask(Vec<L>& y, const uint8_t rho[64], uint16_t kappa)
{
    // 256 coefficients of 20 bits take 640 bytes, so five blocks (680 bytes) are squeezed and the
    // last 40 bytes go unused. Nothing is rejected, so the block count is fixed.
    constexpr size_t kBytes = 640, kRate = 136, kBlocks = (kBytes + kRate - 1) / kRate;
    for (int first = 0; first < L; first += kXofLanes) {
        const int lanes = std::min(kXofLanes, L - first);
        uint8_t inputs[kXofLanes][66];
        uint8_t bufs[kXofLanes][kBlocks * kRate];
        for (int l = 0; l < lanes; ++l) {
            const auto nonce = static_cast<uint16_t>(kappa + first + l);
            std::memcpy(inputs[l], rho, 64);
            inputs[l][64] = static_cast<uint8_t>(nonce);
            inputs[l][65] = static_cast<uint8_t>(nonce >> 8);
        }
        {
            XofBatch xof(XofKind::Shake256, { inputs[0], inputs[1], inputs[2], inputs[3] }, 66, lanes, kBlocks);
            for (size_t b = 0; b < kBlocks; ++b)
                xof.squeezeBlock(
                    { bufs[0] + kRate * b, bufs[1] + kRate * b, bufs[2] + kRate * b, bufs[3] + kRate * b });
        }
        for (int l = 0; l < lanes; ++l) {
            Poly& p = y[first + l];
            // A 20-bit value c becomes GAMMA1 - c, covering GAMMA1 down to -(GAMMA1 - 1), before
            // it is brought back into [0, Q).
            unpackBits(bufs[l], N, 20, p.data());
            for (auto& c : p)
                c = fromSigned(static_cast<int32_t>(GAMMA1) - static_cast<int32_t>(c));
        }
        secureZero(inputs, sizeof inputs);
        secureZero(bufs, sizeof bufs);
    }
}

// SampleInBall: the challenge is derived from public data (the commitment
// hash), so its loop may depend on it.
void sampleInBall(Poly& c, const uint8_t ctilde[CTILDE])
{
    Xof xof(XofKind::Shake256, { Bytes(ctilde, CTILDE) }, 136);
    uint8_t s[8];
    xof.squeeze(s, 8);
    uint64_t signs = 0;
    for (int i = 0; i < 8; ++i)
        signs |= static_cast<uint64_t>(s[i]) << (8 * i);
    c.fill(0);
    // Each step moves the entry at j to the new slot i and puts 1 or -1 at j, so exactly TAU = 49
    // non-zeros result. The copy must come before the write to c[j]. Draws above i are rejected
    // rather than reduced, which keeps j uniform.
    for (int i = N - TAU; i < N; ++i) {
        int j;
        do {
            j = xof.next();
        } while (j > i);
        c[i] = c[j];
        c[j] = (signs & 1) ? Q - 1 : 1;
        signs >>= 1;
    }
}

// Decompose: r = r1·2γ2 + r0 with r0 in (-γ2, γ2], the top case folded
// into r1 = 0 as the standard requires; branch-free.
inline void decompose(uint32_t r, uint32_t& r1, int32_t& r0)
{
    // Adding GAMMA2 - 1 rounds ties down: r = GAMMA2 gives hi 0 and lo GAMMA2, while r = GAMMA2 +
    // 1 gives hi 1 and lo 1 - GAMMA2.
    uint32_t hi = ctDiv<2 * GAMMA2>(r + GAMMA2 - 1);
    int32_t lo = static_cast<int32_t>(r) - static_cast<int32_t>(hi * 2 * GAMMA2);
    // Q - 1 is 16 * 2 * GAMMA2, so hi reaches 16 only at the top of the range. For r = Q - 1, lo
    // goes from 0 to -1 and hi & 15 gives 0, which still represents r mod Q.
    const uint32_t top = ~ctNonZeroMask(hi ^ 16);
    lo -= static_cast<int32_t>(top & 1);
    r1 = hi & 15;
    r0 = lo;
}

inline uint32_t highBits(uint32_t r)
{
    uint32_t r1;
    int32_t r0;
    decompose(r, r1, r0);
    return r1;
}

void w1Encode(uint8_t out[W1_BYTES], const Vec<K>& w1)
{
    for (int i = 0; i < K; ++i)
        packBits(w1[i].data(), N, 4, out + 128 * i);
}

// Packs b - v with the given width (BitPack for signed coefficients).
void packSigned(const Poly& p, int32_t b, int bits, uint8_t* out)
{
    Poly t;
    // The centred coefficients must lie in (b - 2^bits, b] for b - v to fit: with b = ETA = 4 and
    // four bits, -4 is stored as 8 and 4 as 0.
    for (int i = 0; i < N; ++i)
        t[i] = static_cast<uint32_t>(b - centered(p[i]));
    packBits(t.data(), N, bits, out);
    secureZero(t.data(), sizeof t);
}

void unpackSigned(Poly& p, int32_t b, int bits, const uint8_t* in)
{
    unpackBits(in, N, bits, p.data());
    for (auto& c : p)
        c = fromSigned(b - static_cast<int32_t>(c));
}

// The secret key starts with rho (32 bytes), the signing key (32) and tr (64), then s1, s2 and t0.
// The signature is the challenge hash, z, then the hints.
constexpr size_t kS1Offset = 128;
constexpr size_t kS2Offset = kS1Offset + L * 128;
constexpr size_t kT0Offset = kS2Offset + K * 128;
constexpr size_t kZOffset = CTILDE;
constexpr size_t kHOffset = kZOffset + L * 640;

void messagePrefix(uint8_t prefix[2], Bytes ctx)
{
    // The length takes one byte, so callers check ctx against kDsaMaxContext first. Hashing the
    // length keeps different splits of context and message from looking alike.
    prefix[0] = 0;
    prefix[1] = static_cast<uint8_t>(ctx.size());
}

} // namespace

const DsaKernels& dsaPortableKernels()
{
    // Filled by position, so the order must match the fields of DsaKernels. Static storage keeps
    // the returned reference valid.
    static constexpr DsaKernels kernels { nttPortable, invNttPortable, pointwisePortable, mulAccPortable,
        sampleUniformPortable, sampleBoundedPortable };
    return kernels;
}

void mldsa65KeyGen(uint8_t* pk, uint8_t* sk, const uint8_t seed[kDsaSeedBytes])
{
    uint8_t expanded[128];
    const uint8_t dims[2] = { K, L };
    shake256(expanded, sizeof expanded, { Bytes(seed, 32), Bytes(dims, 2) });
    const uint8_t* rho = expanded;
    const uint8_t* rhoPrime = expanded + 32;
    const uint8_t* key = expanded + 96;

    Matrix a;
    expandA(a, rho);
    Vec<L> s1;
    Vec<K> s2;
    expandS(s1, s2, rhoPrime);

    Vec<L> s1Hat = s1;
    nttAll(s1Hat);
    Vec<K> t;
    matMul(t, a, s1Hat);

    std::memcpy(pk, rho, 32);
    std::memcpy(sk, rho, 32);
    std::memcpy(sk + 32, key, 32);
    for (int i = 0; i < K; ++i) {
        Poly t1, t0;
        for (int n = 0; n < N; ++n) {
            const uint32_t v = addq(t[i][n], s2[i][n]);
            // Splits v into hi * 2^13 + lo with lo in (-4096, 4096]: v = 4096 gives hi 0 and lo
            // 4096, v = 4097 gives hi 1 and lo -4095. hi goes into the public key, lo into the
            // secret one.
            const uint32_t hi = (v + (1u << (D - 1)) - 1) >> D;
            t1[n] = hi;
            t0[n] = fromSigned(static_cast<int32_t>(v) - static_cast<int32_t>(hi << D));
        }
        packBits(t1.data(), N, 10, pk + 32 + 320 * i);
        packSigned(t0, 1 << (D - 1), D, sk + kT0Offset + 416 * i);
    }
    // tr hashes the finished public key, so this has to follow the loop that packs t1.
    shake256(sk + 64, 64, { Bytes(pk, kDsaPublicKeyBytes) });
    for (int i = 0; i < L; ++i)
        packSigned(s1[i], ETA, 4, sk + kS1Offset + 128 * i);
    for (int i = 0; i < K; ++i)
        packSigned(s2[i], ETA, 4, sk + kS2Offset + 128 * i);

    secureZero(expanded, sizeof expanded);
    secureZero(s1.data(), sizeof s1);
    secureZero(s1Hat.data(), sizeof s1Hat);
    secureZero(s2.data(), sizeof s2);
    secureZero(t.data(), sizeof t);
}

bool mldsa65Sign(uint8_t* sig, Bytes message, Bytes ctx, const uint8_t* sk, const uint8_t rnd[kDsaRndBytes])
{
    if (ctx.size() > kDsaMaxContext)
        return false;
    const uint8_t* rho = sk;
    const uint8_t* key = sk + 32;
    const uint8_t* tr = sk + 64;

    Vec<L> s1;
    Vec<K> s2, t0;
    for (int i = 0; i < L; ++i)
        unpackSigned(s1[i], ETA, 4, sk + kS1Offset + 128 * i);
    for (int i = 0; i < K; ++i) {
        unpackSigned(s2[i], ETA, 4, sk + kS2Offset + 128 * i);
        unpackSigned(t0[i], 1 << (D - 1), D, sk + kT0Offset + 416 * i);
    }
    nttAll(s1);
    nttAll(s2);
    nttAll(t0);
    Matrix a;
    expandA(a, rho);

    uint8_t prefix[2];
    messagePrefix(prefix, ctx);
    uint8_t mu[64], rhoSecret[64];
    shake256(mu, 64, { Bytes(tr, 64), Bytes(prefix, 2), ctx, message });
    shake256(rhoSecret, 64, { Bytes(key, 32), Bytes(rnd, kDsaRndBytes), Bytes(mu, 64) });

    bool done = false;
    // An attempt uses nonces kappa to kappa + 4, and the bound keeps them within 16 bits. A
    // rejected attempt moves on by L, so no mask nonce is reused. If the range runs out, the
    // result is false and sig is left unwritten.
    for (uint32_t kappa = 0; !done && kappa <= 0xFFFF - L; kappa += L) {
        Vec<L> y, yHat, z;
        Vec<K> w, w1, cs2, ct0, r, h;
        expandMask(y, rhoSecret, static_cast<uint16_t>(kappa));
        yHat = y;
        nttAll(yHat);
        matMul(w, a, yHat);
        for (int i = 0; i < K; ++i)
            for (int n = 0; n < N; ++n)
                w1[i][n] = highBits(w[i][n]);
        uint8_t w1Bytes[W1_BYTES];
        w1Encode(w1Bytes, w1);
        uint8_t ctilde[CTILDE];
        shake256(ctilde, CTILDE, { Bytes(mu, 64), Bytes(w1Bytes, W1_BYTES) });

        Poly c;
        sampleInBall(c, ctilde);
        ntt(c);
        scaleAll(z, c, s1);
        for (int i = 0; i < L; ++i)
            for (int n = 0; n < N; ++n)
                z[i][n] = addq(z[i][n], y[i][n]);
        scaleAll(cs2, c, s2);
        Vec<K> lows;
        for (int i = 0; i < K; ++i)
            for (int n = 0; n < N; ++n) {
                r[i][n] = subq(w[i][n], cs2[i][n]);
                uint32_t hi;
                int32_t lo;
                decompose(r[i][n], hi, lo);
                lows[i][n] = fromSigned(lo);
            }
        // The first bound keeps z from depending on s1. The second ensures that adding cs2 back,
        // at most BETA per coefficient, cannot change the high part, so highBits(r) equals w1. The
        // single | evaluates both norms before branching.
        if (normAtLeast(z, GAMMA1 - BETA) | normAtLeast(lows, GAMMA2 - BETA))
            continue;
        scaleAll(ct0, c, t0);
        int ones = 0;
        for (int i = 0; i < K; ++i)
            for (int n = 0; n < N; ++n) {
                // The verifier can only compute r + ct0, as t0 is not in the public key; a hint
                // marks where that changes the high part.
                const uint32_t before = highBits(r[i][n]);
                const uint32_t after = highBits(addq(r[i][n], ct0[i][n]));
                h[i][n] = ctNonZeroMask(before ^ after) & 1;
                ones += static_cast<int>(h[i][n]);
            }
        // A hint corrects a single step, which is enough while ct0 stays below GAMMA2, and the
        // encoding has room for OMEGA = 55 positions.
        if (normAtLeast(ct0, GAMMA2) || ones > OMEGA)
            continue;

        std::memcpy(sig, ctilde, CTILDE);
        for (int i = 0; i < L; ++i)
            packSigned(z[i], static_cast<int32_t>(GAMMA1), 20, sig + kZOffset + 640 * i);
        // 55 position bytes, then K running totals. Hints at 3 and 9 in the first polynomial and
        // none in the second give hints[0] = 3, hints[1] = 9, hints[55] = 2 and hints[56] = 2.
        // Unused positions stay zero, as the verifier requires.
        uint8_t* hints = sig + kHOffset;
        std::memset(hints, 0, OMEGA + K);
        int index = 0;
        for (int i = 0; i < K; ++i) {
            for (int n = 0; n < N; ++n)
                if (h[i][n])
                    hints[index++] = static_cast<uint8_t>(n);
            hints[OMEGA + i] = static_cast<uint8_t>(index);
        }
        done = true;
        secureZero(y.data(), sizeof y);
        secureZero(yHat.data(), sizeof yHat);
    }

    secureZero(s1.data(), sizeof s1);
    secureZero(s2.data(), sizeof s2);
    secureZero(t0.data(), sizeof t0);
    secureZero(rhoSecret, sizeof rhoSecret);
    return done;
}

bool mldsa65Verify(const uint8_t* pk, Bytes message, Bytes ctx, Bytes sigBytes)
{
    if (ctx.size() > kDsaMaxContext || sigBytes.size() != kDsaSignatureBytes)
        return false;
    const uint8_t* sig = sigBytes.data();

    // Hint decoding, refusing every non-canonical form.
    Vec<K> h {};
    const uint8_t* hints = sig + kHOffset;
    int index = 0;
    for (int i = 0; i < K; ++i) {
        const int end = hints[OMEGA + i];
        // Running totals may repeat, for a polynomial with no hints, but not fall or pass OMEGA;
        // this also bounds the reads below.
        if (end < index || end > OMEGA)
            return false;
        const int first = index;
        for (; index < end; ++index) {
            // Positions must strictly increase within one polynomial, so duplicates and
            // reorderings are refused. The index > first test lets the next polynomial start at a
            // lower position.
            if (index > first && hints[index - 1] >= hints[index])
                return false;
            h[i][hints[index]] = 1;
        }
    }
    for (int i = index; i < OMEGA; ++i)
        if (hints[i] != 0)
            return false;

    Vec<L> z;
    for (int i = 0; i < L; ++i)
        unpackSigned(z[i], static_cast<int32_t>(GAMMA1), 20, sig + kZOffset + 640 * i);
    // Checked before z is transformed, since the bound applies to normal-domain coefficients.
    if (normAtLeast(z, GAMMA1 - BETA))
        return false;

    Matrix a;
    expandA(a, pk);
    uint8_t tr[64], mu[64], prefix[2];
    shake256(tr, 64, { Bytes(pk, kDsaPublicKeyBytes) });
    messagePrefix(prefix, ctx);
    shake256(mu, 64, { Bytes(tr, 64), Bytes(prefix, 2), ctx, message });

    Poly c;
    sampleInBall(c, sig);
    ntt(c);
    nttAll(z);
    Vec<K> az, ct1;
    matMul(az, a, z);
    for (int i = 0; i < K; ++i) {
        Poly t1;
        // The shift restores the scale dropped by key generation. The largest value, 1023 << 13,
        // is Q - 1, so no reduction is needed.
        unpackBits(pk + 32 + 320 * i, N, 10, t1.data());
        for (auto& v : t1)
            v <<= D;
        ntt(t1);
        pointwise(ct1[i], c, t1);
        invNtt(ct1[i]);
    }
    Vec<K> w1;
    for (int i = 0; i < K; ++i)
        for (int n = 0; n < N; ++n) {
            uint32_t r1;
            int32_t r0;
            // For a signature made by mldsa65Sign this difference is its r + ct0, as the s1 terms
            // cancel.
            decompose(subq(az[i][n], ct1[i][n]), r1, r0);
            // The sign of r0 tells which neighbouring high part to step to; & 15 wraps, so 15 + 1
            // gives 0 and 0 - 1 gives 15.
            if (h[i][n])
                r1 = (r0 > 0 ? r1 + 1 : r1 - 1) & 15;
            w1[i][n] = r1;
        }
    uint8_t w1Bytes[W1_BYTES], ctilde[CTILDE];
    w1Encode(w1Bytes, w1);
    shake256(ctilde, CTILDE, { Bytes(mu, 64), Bytes(w1Bytes, W1_BYTES) });
    return ctDiffer(ctilde, sig, CTILDE) == 0;
}

} // namespace velkani::pq
