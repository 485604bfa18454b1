#pragma once

// The polynomial arithmetic of ML-KEM and ML-DSA behind one table per scheme,
// so the portable code and the AVX2 code are chosen at run time (see
// cpu_features.h) and can be checked against each other. Polynomials are 256
// coefficients in [0, q); every kernel gives exactly the portable result.

#include <cstddef>
#include <cstdint>

namespace velkani::pq {

struct KemKernels {
    void (*ntt)(uint32_t* f);
    void (*invNtt)(uint32_t* f);
    // out = a[0] ∘ b[0] + ... + a[count-1] ∘ b[count-1] in the NTT domain,
    // for count from 1 to 4.
    void (*dotNtt)(uint32_t* out, const uint32_t* const* a, const uint32_t* const* b, int count);
    // Appends the 12-bit candidates of `block` that are below q to out from
    // index `filled`, stopping at 256; returns the new count. Only for public
    // data (the matrix): the work depends on the values.
    int (*sampleUniform)(uint32_t* out, int filled, const uint8_t* block, size_t length);
    // ByteDecode_12 of 384 bytes reduced mod q; non-zero when some value was
    // not below q.
    uint32_t (*decode12)(uint32_t* out, const uint8_t* in);
    // The centred binomial distribution with eta = 2 from 128 bytes.
    void (*sampleCbd2)(uint32_t* out, const uint8_t* buf);
    // out = Compress_d(in) and out = Decompress_d(in), for 1 <= d <= 11.
    void (*compress)(uint32_t* out, const uint32_t* in, int d);
    void (*decompress)(uint32_t* out, const uint32_t* in, int d);
};

struct DsaKernels {
    void (*ntt)(uint32_t* w);
    void (*invNtt)(uint32_t* w);
    // out = a ∘ b, coefficient by coefficient.
    void (*pointwise)(uint32_t* out, const uint32_t* a, const uint32_t* b);
    // acc += a ∘ b.
    void (*mulAcc)(uint32_t* acc, const uint32_t* a, const uint32_t* b);
    // Appends the 23-bit candidates of `block` that are below q to out from
    // index `filled`, stopping at 256; returns the new count. Public data only.
    int (*sampleUniform)(uint32_t* out, int filled, const uint8_t* block, size_t length);
    // The same for the secret vectors with eta = 4: half-bytes z below 9
    // become eta - z mod q. Which half-bytes are taken may show; they are
    // thrown-away stream values, not the coefficients.
    int (*sampleBounded)(uint32_t* out, int filled, const uint8_t* block, size_t length);
};

const KemKernels& kemPortableKernels();
const KemKernels& kemAvx2Kernels();
const DsaKernels& dsaPortableKernels();
const DsaKernels& dsaAvx2Kernels();

// The ones in use.
const KemKernels& kemKernels();
const DsaKernels& dsaKernels();

} // namespace velkani::pq
