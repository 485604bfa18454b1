#include "libs/pq/mlkem.h"

#include "libs/pq/bitpack.h"
#include "libs/pq/ct.h"
#include "libs/pq/sha3.h"

#include <array>
#include <cstring>

namespace velkani::pq {

namespace {

constexpr uint32_t Q = 3329;
constexpr int N = 256;
constexpr int kMaxK = 4;

using Poly = std::array<uint32_t, N>;
using PolyVec = std::array<Poly, kMaxK>;

// zeta[i] = 17^BitRev7(i) for the NTT layers, gamma[i] = 17^(2·BitRev7(i)+1)
// for the base-case products.
struct Tables {
    uint32_t zeta[128];
    uint32_t gamma[128];
};

constexpr Tables makeTables()
{
    Tables t {};
    for (uint32_t i = 0; i < 128; ++i) {
        t.zeta[i] = powMod<Q>(17, bitReverse<7>(i));
        t.gamma[i] = powMod<Q>(17, 2 * bitReverse<7>(i) + 1);
    }
    return t;
}

constexpr Tables kTables = makeTables();

constexpr auto mulq = mulMod<Q>;
constexpr auto addq = addMod<Q>;
constexpr auto subq = subMod<Q>;

inline uint32_t divq(uint32_t y)
{
    return ctDiv<Q>(y);
}

void ntt(Poly& f)
{
    int i = 1;
    for (int len = 128; len >= 2; len /= 2) {
        for (int start = 0; start < N; start += 2 * len) {
            const uint32_t zeta = kTables.zeta[i++];
            for (int j = start; j < start + len; ++j) {
                const uint32_t t = mulq(zeta, f[j + len]);
                f[j + len] = subq(f[j], t);
                f[j] = addq(f[j], t);
            }
        }
    }
}

void invNtt(Poly& f)
{
    int i = 127;
    for (int len = 2; len <= 128; len *= 2) {
        for (int start = 0; start < N; start += 2 * len) {
            const uint32_t zeta = kTables.zeta[i--];
            for (int j = start; j < start + len; ++j) {
                const uint32_t t = f[j];
                f[j] = addq(t, f[j + len]);
                f[j + len] = mulq(zeta, subq(f[j + len], t));
            }
        }
    }
    for (auto& c : f)
        c = mulq(c, 3303); // 128^-1 mod q
}

// acc += a ∘ b in the NTT domain (pairs of coefficients are linear
// polynomials multiplied modulo X^2 - gamma).
void mulAccNtt(Poly& acc, const Poly& a, const Poly& b)
{
    for (int i = 0; i < 128; ++i) {
        const uint32_t a0 = a[2 * i], a1 = a[2 * i + 1], b0 = b[2 * i], b1 = b[2 * i + 1];
        const uint32_t c0
            = ctReduce<Q>(static_cast<uint64_t>(a0) * b0 + static_cast<uint64_t>(mulq(a1, b1)) * kTables.gamma[i]);
        const uint32_t c1 = ctReduce<Q>(static_cast<uint64_t>(a0) * b1 + static_cast<uint64_t>(a1) * b0);
        acc[2 * i] = addq(acc[2 * i], c0);
        acc[2 * i + 1] = addq(acc[2 * i + 1], c1);
    }
}

void addTo(Poly& a, const Poly& b)
{
    for (int i = 0; i < N; ++i)
        a[i] = addq(a[i], b[i]);
}

// SampleNTT: rejection sampling of a uniform NTT-domain polynomial from
// SHAKE128(rho || j || i). The matrix is public, so the loop may depend on it.
void sampleNtt(Poly& out, const uint8_t rho[32], uint8_t j, uint8_t i)
{
    const uint8_t idx[2] = { j, i };
    Xof xof(XofKind::Shake128, { Bytes(rho, 32), Bytes(idx, 2) }, 3 * 168);
    int n = 0;
    while (n < N) {
        uint8_t c[3];
        xof.squeeze(c, 3);
        const uint32_t d1 = c[0] | (static_cast<uint32_t>(c[1] & 15) << 8);
        const uint32_t d2 = (c[1] >> 4) | (static_cast<uint32_t>(c[2]) << 4);
        if (d1 < Q)
            out[n++] = d1;
        if (d2 < Q && n < N)
            out[n++] = d2;
    }
}

// SamplePolyCBD with eta = 2 (both parameter sets) on PRF(s, b).
void sampleCbd2(Poly& out, const uint8_t s[32], uint8_t b)
{
    uint8_t buf[128];
    shake256(buf, sizeof buf, { Bytes(s, 32), Bytes(&b, 1) });
    for (int i = 0; i < N; ++i) {
        const uint32_t nib = (buf[i / 2] >> (4 * (i & 1))) & 15;
        const uint32_t x = (nib & 1) + ((nib >> 1) & 1);
        const uint32_t y = ((nib >> 2) & 1) + ((nib >> 3) & 1);
        out[i] = ctSubQ<Q>(x + Q - y);
    }
    secureZero(buf, sizeof buf);
}

void encode12(const Poly& f, uint8_t* out)
{
    packBits(f.data(), N, 12, out);
}

// ByteDecode_12 reduced mod q; returns non-zero when some value was >= q.
uint32_t decode12(Poly& f, const uint8_t* in)
{
    unpackBits(in, N, 12, f.data());
    uint32_t overflow = 0;
    for (auto& c : f) {
        overflow |= (Q - 1 - c) >> 31;
        c = ctSubQ<Q>(c);
    }
    return overflow;
}

void compressEncode(const Poly& f, int d, uint8_t* out)
{
    Poly t;
    const uint32_t mask = (1u << d) - 1;
    for (int i = 0; i < N; ++i)
        t[i] = divq((f[i] << d) + Q / 2) & mask;
    packBits(t.data(), N, d, out);
}

void decodeDecompress(Poly& f, int d, const uint8_t* in)
{
    unpackBits(in, N, d, f.data());
    for (auto& c : f)
        c = (c * Q + (1u << (d - 1))) >> d;
}

struct Matrix {
    std::array<PolyVec, kMaxK> a; // a[i][j] = SampleNTT(rho || j || i)
};

void expandMatrix(Matrix& m, int k, const uint8_t rho[32])
{
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j)
            sampleNtt(m.a[i][j], rho, static_cast<uint8_t>(j), static_cast<uint8_t>(i));
}

// K-PKE.Encrypt(ek, m, r) for an ek that passed the modulus check.
void pkeEncrypt(const KemParams& p, uint8_t* ct, const uint8_t* ek, const uint8_t m[32], const uint8_t r[32])
{
    const int k = p.k;
    PolyVec t {};
    for (int i = 0; i < k; ++i)
        decode12(t[i], ek + 384 * i);
    const uint8_t* rho = ek + 384 * k;
    Matrix a;
    expandMatrix(a, k, rho);

    uint8_t nonce = 0;
    PolyVec y {}, e1 {};
    Poly e2 {};
    for (int i = 0; i < k; ++i)
        sampleCbd2(y[i], r, nonce++);
    for (int i = 0; i < k; ++i)
        sampleCbd2(e1[i], r, nonce++);
    sampleCbd2(e2, r, nonce++);
    for (int i = 0; i < k; ++i)
        ntt(y[i]);

    for (int i = 0; i < k; ++i) {
        Poly u {};
        for (int j = 0; j < k; ++j)
            mulAccNtt(u, a.a[j][i], y[j]);
        invNtt(u);
        addTo(u, e1[i]);
        compressEncode(u, p.du, ct + 32 * p.du * i);
    }
    Poly v {};
    for (int j = 0; j < k; ++j)
        mulAccNtt(v, t[j], y[j]);
    invNtt(v);
    addTo(v, e2);
    for (int i = 0; i < N; ++i) {
        const uint32_t bit = (m[i / 8] >> (i % 8)) & 1;
        v[i] = addq(v[i], bit * 1665);
    }
    compressEncode(v, p.dv, ct + 32 * p.du * k);

    secureZero(y.data(), sizeof y);
    secureZero(e1.data(), sizeof e1);
    secureZero(e2.data(), sizeof e2);
}

void pkeDecrypt(const KemParams& p, uint8_t m[32], const uint8_t* dkPke, const uint8_t* ct)
{
    const int k = p.k;
    Poly w {};
    for (int i = 0; i < k; ++i) {
        Poly u, s;
        decodeDecompress(u, p.du, ct + 32 * p.du * i);
        ntt(u);
        decode12(s, dkPke + 384 * i);
        mulAccNtt(w, s, u);
        secureZero(s.data(), sizeof s);
    }
    invNtt(w);
    Poly v;
    decodeDecompress(v, p.dv, ct + 32 * p.du * k);
    std::memset(m, 0, 32);
    for (int i = 0; i < N; ++i) {
        const uint32_t bit = divq((subq(v[i], w[i]) << 1) + Q / 2) & 1;
        m[i / 8] = static_cast<uint8_t>(m[i / 8] | (bit << (i % 8)));
    }
    secureZero(w.data(), sizeof w);
    secureZero(v.data(), sizeof v);
}

} // namespace

void mlkemKeyGen(const KemParams& p, uint8_t* ek, uint8_t* dk, const uint8_t seed[kKemSeedBytes])
{
    const int k = p.k;
    const uint8_t kByte = static_cast<uint8_t>(k);
    uint8_t g[64];
    sha3_512(g, { Bytes(seed, 32), Bytes(&kByte, 1) });
    const uint8_t* rho = g;
    const uint8_t* sigma = g + 32;

    Matrix a;
    expandMatrix(a, k, rho);
    uint8_t nonce = 0;
    PolyVec s {}, e {};
    for (int i = 0; i < k; ++i)
        sampleCbd2(s[i], sigma, nonce++);
    for (int i = 0; i < k; ++i)
        sampleCbd2(e[i], sigma, nonce++);
    for (int i = 0; i < k; ++i) {
        ntt(s[i]);
        ntt(e[i]);
    }
    for (int i = 0; i < k; ++i) {
        Poly t = e[i];
        for (int j = 0; j < k; ++j)
            mulAccNtt(t, a.a[i][j], s[j]);
        encode12(t, ek + 384 * i);
        encode12(s[i], dk + 384 * i);
    }
    std::memcpy(ek + 384 * k, rho, 32);

    // dk = dk_pke || ek || H(ek) || z
    uint8_t* tail = dk + 384 * k;
    std::memcpy(tail, ek, p.ekBytes());
    sha3_256(tail + p.ekBytes(), { Bytes(ek, p.ekBytes()) });
    std::memcpy(tail + p.ekBytes() + 32, seed + 32, 32);

    secureZero(g, sizeof g);
    secureZero(s.data(), sizeof s);
    secureZero(e.data(), sizeof e);
}

bool mlkemEncaps(const KemParams& p, uint8_t* ct, uint8_t ss[kKemSecretBytes], const uint8_t* ek,
    const uint8_t coins[kKemCoinsBytes])
{
    // Modulus check: every 12-bit value of the key must already be reduced.
    uint32_t overflow = 0;
    for (int i = 0; i < p.k; ++i) {
        Poly t;
        overflow |= decode12(t, ek + 384 * i);
    }
    if (overflow) {
        std::memset(ct, 0, p.ctBytes());
        std::memset(ss, 0, kKemSecretBytes);
        return false;
    }
    uint8_t h[32], kr[64];
    sha3_256(h, { Bytes(ek, p.ekBytes()) });
    sha3_512(kr, { Bytes(coins, 32), Bytes(h, 32) });
    pkeEncrypt(p, ct, ek, coins, kr + 32);
    std::memcpy(ss, kr, 32);
    secureZero(kr, sizeof kr);
    return true;
}

bool mlkemDecaps(const KemParams& p, uint8_t ss[kKemSecretBytes], const uint8_t* ct, const uint8_t* dk)
{
    const size_t pkeBytes = 384 * static_cast<size_t>(p.k);
    const uint8_t* ek = dk + pkeBytes;
    const uint8_t* h = ek + p.ekBytes();
    const uint8_t* z = h + 32;

    uint8_t check[32];
    sha3_256(check, { Bytes(ek, p.ekBytes()) });
    if (ctDiffer(check, h, 32)) {
        std::memset(ss, 0, kKemSecretBytes);
        return false;
    }

    uint8_t m[32], kr[64], rejected[32];
    pkeDecrypt(p, m, dk, ct);
    sha3_512(kr, { Bytes(m, 32), Bytes(h, 32) });
    shake256(rejected, 32, { Bytes(z, 32), Bytes(ct, p.ctBytes()) });

    uint8_t reencrypted[1568];
    pkeEncrypt(p, reencrypted, ek, m, kr + 32);
    const uint32_t mismatch = ctNonZeroMask(ctDiffer(ct, reencrypted, p.ctBytes()));
    ctCopyIf(kr, rejected, 32, mismatch);
    std::memcpy(ss, kr, 32);

    secureZero(m, sizeof m);
    secureZero(kr, sizeof kr);
    secureZero(rejected, sizeof rejected);
    return true;
}

} // namespace velkani::pq
