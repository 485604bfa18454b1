/*
 * Builds ML-KEM in three layers: polynomial kernels, a public-key encryption over them, and the
 * key generation, encapsulation and decapsulation that add hashing. Products are taken in the NTT
 * domain, so vectors pass through ntt before dotNtt, and invNtt follows wherever the result is
 * needed as plain coefficients. The scheme code calls the kernels through the table kemKernels()
 * returns, while the portable versions here form the table of kemPortableKernels(). Decapsulation
 * repeats the encryption made by encapsulation and compares the bytes, so pkeEncrypt must depend
 * on nothing but its arguments.
 */
#include "libs/pq/mlkem.h"

#include "libs/pq/bitpack.h"
#include "libs/pq/ct.h"
#include "libs/pq/hash_batch.h"
#include "libs/pq/mlkem_tables.h"
#include "libs/pq/poly_kernels.h"
#include "libs/pq/sha3.h"
#include "libs/pq/xof_batch.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velkani::pq {

namespace {

using kem::kTables;
using kem::Q;
constexpr int N = 256;
// The rank of ML-KEM-1024. It sizes each vector, matrix and pointer array below, so p.k must not
// exceed it.
constexpr int kMaxK = 4;

using Poly = std::array<uint32_t, N>;
using PolyVec = std::array<Poly, kMaxK>;

constexpr auto mulq = mulMod<Q>;
constexpr auto addq = addMod<Q>;
constexpr auto subq = subMod<Q>;

inline uint32_t divq(uint32_t y)
{
    return ctDiv<Q>(y);
}

void nttPortable(uint32_t* f)
{
    // The layers have 1, 2, 4 up to 64 blocks, which uses zeta[1] to zeta[127] in order. Halving
    // stops at len 2 because q has 256th but no 512th roots of unity, leaving 128 linear
    // polynomials.
    int i = 1;
    for (int len = 128; len >= 2; len /= 2) {
        for (int start = 0; start < N; start += 2 * len) {
            const uint32_t zeta = kTables.zeta[i++];
            for (int j = start; j < start + len; ++j) {
                const uint32_t t = mulq(zeta, f[j + len]);
                // The upper half is written first because both results need the old f[j].
                f[j + len] = subq(f[j], t);
                f[j] = addq(f[j], t);
            }
        }
    }
}

void invNttPortable(uint32_t* f)
{
    // Walks the same table backwards, undoing the forward layers last to first. The inverse of a
    // factor is the negative of its mirror in the layer, and the swapped subtraction below absorbs
    // that sign.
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
    // Each of the seven layers leaves a factor of 2, so the accumulated 2^7 = 128 is divided out
    // here in one pass.
    for (int j = 0; j < N; ++j)
        f[j] = mulq(f[j], kem::kNInverse);
}

// out = sum of a[j] ∘ b[j] in the NTT domain (pairs of coefficients are
// linear polynomials multiplied modulo X^2 - gamma).
void dotNttPortable(uint32_t* out, const uint32_t* const* a, const uint32_t* const* b, int count)
{
    // The sum is built up in out, so out must not overlap an input polynomial.
    std::fill_n(out, N, 0u);
    for (int j = 0; j < count; ++j)
        for (int i = 0; i < 128; ++i) {
            const uint32_t a0 = a[j][2 * i], a1 = a[j][2 * i + 1], b0 = b[j][2 * i], b1 = b[j][2 * i + 1];
            // a1·b1 is reduced before gamma multiplies it, which keeps the sum below 2q^2, under
            // 2^25.
            const uint32_t c0
                = ctReduce<Q>(static_cast<uint64_t>(a0) * b0 + static_cast<uint64_t>(mulq(a1, b1)) * kTables.gamma[i]);
            const uint32_t c1 = ctReduce<Q>(static_cast<uint64_t>(a0) * b1 + static_cast<uint64_t>(a1) * b0);
            out[2 * i] = addq(out[2 * i], c0);
            out[2 * i + 1] = addq(out[2 * i + 1], c1);
        }
}

void addTo(Poly& a, const Poly& b)
{
    for (int i = 0; i < N; ++i)
        a[i] = addq(a[i], b[i]);
}

// SampleNTT's rejection sampling: takes the 12-bit candidates of one block
// of SHAKE128 output that are below q, until the polynomial is full. The
// matrix is public, so the loop may depend on it.
int sampleUniformPortable(uint32_t* out, int filled, const uint8_t* block, size_t length)
{
    for (size_t pos = 0; pos + 3 <= length && filled < N; pos += 3) {
        const uint8_t* c = block + pos;
        // Three bytes hold two candidates, low bits first: 0x34, 0x12, 0x56 give d1 = 0x234 = 564
        // and d2 = 0x561 = 1377, both below 3329 and so accepted.
        const uint32_t d1 = c[0] | (static_cast<uint32_t>(c[1] & 15) << 8);
        const uint32_t d2 = (c[1] >> 4) | (static_cast<uint32_t>(c[2]) << 4);
        if (d1 < Q)
            out[filled++] = d1;
        // d1 may just have taken the last slot, so the room is tested again; otherwise out[256]
        // would be written.
        if (d2 < Q && filled < N)
            out[filled++] = d2;
    }
    // The caller passes this count back with the next block. A full polynomial comes through
    // unchanged.
    return filled;
}

// SamplePolyCBD with eta = 2 (both parameter sets) on 128 bytes of PRF output.
// Eight coefficients per 32-bit word: adding the word's even bits to its odd
// bits leaves the two sums of each half-byte in adjacent 2-bit fields.
void sampleCbd2Portable(uint32_t* out, const uint8_t* buf)
{
    for (int w = 0; w < N / 8; ++w) {
        const uint32_t t = static_cast<uint32_t>(buf[4 * w]) | static_cast<uint32_t>(buf[4 * w + 1]) << 8
            | static_cast<uint32_t>(buf[4 * w + 2]) << 16 | static_cast<uint32_t>(buf[4 * w + 3]) << 24;
        // Two single bits sum to at most 2, so no 2-bit field carries into its neighbour. The
        // half-byte 0111 becomes 0110, that is x = 2 and y = 1, for a coefficient of 1.
        const uint32_t sums = (t & 0x55555555u) + ((t >> 1) & 0x55555555u);
        for (int i = 0; i < 8; ++i) {
            const uint32_t x = (sums >> (4 * i)) & 3, y = (sums >> (4 * i + 2)) & 3;
            // Adding q first keeps the unsigned difference from wrapping. The value lies in q - 2
            // to q + 2, so one conditional subtraction is enough: x = 0, y = 2 gives 3327, which
            // stands for -2.
            out[8 * w + i] = ctSubQ<Q>(x + Q - y);
        }
    }
}

// out[n] = SamplePolyCBD_2(PRF(s, firstNonce + n)), four streams at a time.
void sampleNoise(Poly* const* out, int count, const uint8_t s[32], uint8_t firstNonce)
{
    for (int first = 0; first < count; first += kXofLanes) {
        const int lanes = std::min(kXofLanes, count - first);
        uint8_t inputs[kXofLanes][33];
        // One SHAKE256 block is 136 bytes and covers the 128 that a polynomial needs, so a single
        // squeeze does.
        uint8_t blocks[kXofLanes][136];
        for (int l = 0; l < lanes; ++l) {
            std::memcpy(inputs[l], s, 32);
            inputs[l][32] = static_cast<uint8_t>(firstNonce + first + l);
        }
        {
            XofBatch prf(XofKind::Shake256, { inputs[0], inputs[1], inputs[2], inputs[3] }, 33, lanes, 1);
            prf.squeezeBlock({ blocks[0], blocks[1], blocks[2], blocks[3] });
        }
        for (int l = 0; l < lanes; ++l)
            kemKernels().sampleCbd2(out[first + l]->data(), blocks[l]);
        secureZero(inputs, sizeof inputs);
        secureZero(blocks, sizeof blocks);
    }
}

void encode12(const Poly& f, uint8_t* out)
{
    packBits(f.data(), N, 12, out);
}

// Returns nonzero when some value was q or more. Callers may test only for nonzero, since the AVX2
// version returns a lane mask instead of 1.
uint32_t decode12Portable(uint32_t* f, const uint8_t* in)
{
    uint32_t overflow = 0;
    for (int i = 0; i < N; i += 2, in += 3) {
        const uint32_t c0 = in[0] | (static_cast<uint32_t>(in[1] & 15) << 8);
        const uint32_t c1 = (in[1] >> 4) | (static_cast<uint32_t>(in[2]) << 4);
        // The subtraction wraps and sets bit 31 exactly when the value is at least q: 3328 gives
        // 0, 3329 gives 0xFFFFFFFF. Collecting the bits by OR avoids a branch on key data.
        overflow |= ((Q - 1 - c0) | (Q - 1 - c1)) >> 31;
        f[i] = ctSubQ<Q>(c0);
        f[i + 1] = ctSubQ<Q>(c1);
    }
    return overflow;
}

uint32_t decode12(Poly& f, const uint8_t* in)
{
    return kemKernels().decode12(f.data(), in);
}

// Compress_d: round(x · 2^d / q) mod 2^d.
void compressPortable(uint32_t* out, const uint32_t* in, int d)
{
    // The mask turns a rounding up to 2^d into 0, as values near q are near zero. With d = 1, x =
    // 3328 gives 8320 / 3329 = 2, masked to 0.
    const uint32_t mask = (1u << d) - 1;
    for (int i = 0; i < N; ++i)
        out[i] = divq((in[i] << d) + Q / 2) & mask;
}

// Decompress_d: round(y · q / 2^d).
void decompressPortable(uint32_t* out, const uint32_t* in, int d)
{
    for (int i = 0; i < N; ++i)
        out[i] = (in[i] * Q + (1u << (d - 1))) >> d;
}

void compressEncode(const Poly& f, int d, uint8_t* out)
{
    Poly t;
    kemKernels().compress(t.data(), f.data(), d);
    packBits(t.data(), N, d, out);
    secureZero(t.data(), sizeof t); // with d = 1 these are the message bits
}

void decodeDecompress(Poly& f, int d, const uint8_t* in)
{
    unpackBits(in, N, d, f.data());
    // Runs in place, so a decompress kernel must accept the same array as input and output.
    kemKernels().decompress(f.data(), f.data(), d);
}

// Sized for the largest rank, 16 KB in all; expandMatrix fills just the leading k by k entries.
struct Matrix {
    std::array<PolyVec, kMaxK> a; // a[i][j] = SampleNTT(rho || j || i)
};

// a[i][j] = SampleNTT(rho || j || i), four entries at a time.
void expandMatrix(Matrix& m, int k, const uint8_t rho[32])
{
    const int count = k * k;
    for (int first = 0; first < count; first += kXofLanes) {
        const int lanes = std::min(kXofLanes, count - first);
        uint8_t inputs[kXofLanes][34];
        Poly* out[kXofLanes];
        for (int l = 0; l < lanes; ++l) {
            // Splits the flat index into row and column: with k = 3, entry 5 is row 1, column 2.
            // The column byte goes into the hash input before the row byte, and swapping them
            // would give the transposed matrix.
            const int i = (first + l) / k, j = (first + l) % k;
            std::memcpy(inputs[l], rho, 32);
            inputs[l][32] = static_cast<uint8_t>(j);
            inputs[l][33] = static_cast<uint8_t>(i);
            out[l] = &m.a[i][j];
        }
        // 256 coefficients from 12-bit candidates accepted at 3329/4096 take
        // about 472 bytes.
        XofBatch xof(XofKind::Shake128, { inputs[0], inputs[1], inputs[2], inputs[3] }, 34, lanes, 3);
        uint8_t blocks[kXofLanes][168];
        int filled[kXofLanes] = {};
        // Lanes fill at different speeds, so all are squeezed until the slowest is full.
        for (bool more = true; more;) {
            xof.squeezeBlock({ blocks[0], blocks[1], blocks[2], blocks[3] });
            more = false;
            for (int l = 0; l < lanes; ++l) {
                filled[l] = kemKernels().sampleUniform(out[l]->data(), filled[l], blocks[l], sizeof blocks[l]);
                more = more || filled[l] < N;
            }
        }
    }
}

void ntt(Poly& f)
{
    kemKernels().ntt(f.data());
}

void invNtt(Poly& f)
{
    kemKernels().invNtt(f.data());
}

// out = sum over j < k of a(j) ∘ b[j].
template <typename Row> void dotNtt(Poly& out, Row a, const PolyVec& b, int k)
{
    // Row is a callable, so a matrix row, a matrix column or a plain vector can be multiplied
    // without copying. It must return a reference: a returned copy would die at once and leave
    // as[j] dangling.
    const uint32_t* as[kMaxK];
    const uint32_t* bs[kMaxK];
    for (int j = 0; j < k; ++j) {
        as[j] = a(j).data();
        bs[j] = b[j].data();
    }
    kemKernels().dotNtt(out.data(), as, bs, k);
}

// K-PKE.Encrypt(ek, m, r) for an ek that passed the modulus check.
void pkeEncrypt(const KemParams& p, uint8_t* ct, const uint8_t* ek, const uint8_t m[32], const uint8_t r[32])
{
    const int k = p.k;
    PolyVec t {};
    // The overflow result is dropped here; mlkemEncaps tests it before calling, and the values
    // come out reduced either way.
    for (int i = 0; i < k; ++i)
        decode12(t[i], ek + 384 * i);
    const uint8_t* rho = ek + 384 * k;
    Matrix a;
    expandMatrix(a, k, rho);

    PolyVec y {}, e1 {};
    Poly e2 {};
    // The order y, e1, e2 fixes the nonces: for k = 3 they are 0 to 2, 3 to 5 and 6.
    Poly* noise[2 * kMaxK + 1] {};
    for (int i = 0; i < k; ++i) {
        noise[i] = &y[i];
        noise[k + i] = &e1[i];
    }
    noise[2 * k] = &e2;
    sampleNoise(noise, 2 * k + 1, r, 0);
    for (int i = 0; i < k; ++i)
        ntt(y[i]);

    for (int i = 0; i < k; ++i) {
        Poly u;
        // The indices are swapped against key generation, giving u = A^T·y + e1. Decryption
        // cancels the shared term only because of this transpose.
        dotNtt(
            u, [&](int j) -> const Poly& { return a.a[j][i]; }, y, k);
        invNtt(u);
        addTo(u, e1[i]);
        compressEncode(u, p.du, ct + 32 * p.du * i);
    }
    Poly v;
    dotNtt(
        v, [&](int j) -> const Poly& { return t[j]; }, y, k);
    invNtt(v);
    addTo(v, e2);
    Poly message;
    // Each message bit becomes 0 or 1665, about q/2, the greatest distance from zero.
    decodeDecompress(message, 1, m);
    addTo(v, message);
    compressEncode(v, p.dv, ct + 32 * p.du * k);

    secureZero(y.data(), sizeof y);
    secureZero(e1.data(), sizeof e1);
    secureZero(e2.data(), sizeof e2);
    secureZero(message.data(), sizeof message);
}

void pkeDecrypt(const KemParams& p, uint8_t m[32], const uint8_t* dkPke, const uint8_t* ct)
{
    const int k = p.k;
    PolyVec u, s;
    for (int i = 0; i < k; ++i) {
        decodeDecompress(u[i], p.du, ct + 32 * p.du * i);
        ntt(u[i]);
        // Key generation stored s already in the NTT domain, so it is decoded without a transform.
        decode12(s[i], dkPke + 384 * i);
    }
    Poly w;
    dotNtt(
        w, [&](int j) -> const Poly& { return s[j]; }, u, k);
    secureZero(s.data(), sizeof s);
    invNtt(w);
    Poly v;
    decodeDecompress(v, p.dv, ct + 32 * p.du * k);
    for (int i = 0; i < N; ++i)
        v[i] = subq(v[i], w[i]);
    // What remains is the message plus small noise. One-bit compression reads 833 to 2496 as 1 and
    // the rest as 0.
    compressEncode(v, 1, m);
    secureZero(w.data(), sizeof w);
    secureZero(v.data(), sizeof v);
}

} // namespace

const KemKernels& kemPortableKernels()
{
    // The entries are positional and must follow the member order of KemKernels. The AVX2 samplers
    // also finish their tails through this table.
    static constexpr KemKernels kernels { nttPortable, invNttPortable, dotNttPortable, sampleUniformPortable,
        decode12Portable, sampleCbd2Portable, compressPortable, decompressPortable };
    return kernels;
}

void mlkemKeyGen(const KemParams& p, uint8_t* ek, uint8_t* dk, const uint8_t seed[kKemSeedBytes])
{
    const int k = p.k;
    const uint8_t kByte = static_cast<uint8_t>(k);
    uint8_t g[64];
    // Hashing the rank with the first seed half gives the two parameter sets different keys from
    // the same seed.
    sha3_512(g, { Bytes(seed, 32), Bytes(&kByte, 1) });
    const uint8_t* rho = g;
    const uint8_t* sigma = g + 32;

    Matrix a;
    expandMatrix(a, k, rho);
    PolyVec s {}, e {};
    Poly* noise[2 * kMaxK] {};
    for (int i = 0; i < k; ++i) {
        noise[i] = &s[i];
        noise[k + i] = &e[i];
    }
    sampleNoise(noise, 2 * k, sigma, 0);
    for (int i = 0; i < k; ++i) {
        ntt(s[i]);
        // e is transformed too, because t is summed and stored in the NTT domain without an
        // inverse.
        ntt(e[i]);
    }
    for (int i = 0; i < k; ++i) {
        Poly t;
        dotNtt(
            t, [&](int j) -> const Poly& { return a.a[i][j]; }, s, k);
        addTo(t, e[i]);
        encode12(t, ek + 384 * i);
        encode12(s[i], dk + 384 * i);
    }
    std::memcpy(ek + 384 * k, rho, 32);

    // dk = dk_pke || ek || H(ek) || z
    uint8_t* tail = dk + 384 * k;
    // ek must be complete by now, rho included, since it is both copied and hashed.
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
        // The decoded polynomial is discarded; the loop exists for the overflow flag.
        overflow |= decode12(t, ek + 384 * i);
    }
    if (overflow) {
        std::memset(ct, 0, p.ctBytes());
        std::memset(ss, 0, kKemSecretBytes);
        return false;
    }
    uint8_t h[32], kr[64];
    sha3_256(h, { Bytes(ek, p.ekBytes()) });
    // The first half of kr becomes the shared secret and the second the encryption randomness.
    // Including H(ek) ties both to this key.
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

    // The key's hash check and the implicit-rejection secret are independent
    // long hashes, so they run side by side.
    uint8_t check[32], rejected[32];
    const HashJob jobs[] = {
        { HashKind::Sha3_256, { Bytes(ek, p.ekBytes()), Bytes() }, check, sizeof check },
        { HashKind::Shake256, { Bytes(z, 32), Bytes(ct, p.ctBytes()) }, rejected, sizeof rejected },
    };
    hashInStep(jobs);
    // A mismatch means that the stored ek and its hash disagree, so the key is refused before any
    // decryption.
    if (ctDiffer(check, h, 32)) {
        std::memset(ss, 0, kKemSecretBytes);
        secureZero(rejected, sizeof rejected);
        return false;
    }

    uint8_t m[32], kr[64];
    pkeDecrypt(p, m, dk, ct);
    sha3_512(kr, { Bytes(m, 32), Bytes(h, 32) });

    // The ciphertext size of ML-KEM-1024, 32·(11·4 + 5), the larger of the two sets.
    uint8_t reencrypted[1568];
    pkeEncrypt(p, reencrypted, ek, m, kr + 32);
    const uint32_t mismatch = ctNonZeroMask(ctDiffer(ct, reencrypted, p.ctBytes()));
    // The choice is made by mask, without a branch, and the function still returns true, so
    // neither the result nor this step's control flow tells a rejected ciphertext from an accepted
    // one.
    ctCopyIf(kr, rejected, 32, mismatch);
    std::memcpy(ss, kr, 32);

    secureZero(m, sizeof m);
    secureZero(kr, sizeof kr);
    secureZero(rejected, sizeof rejected);
    return true;
}

} // namespace velkani::pq
