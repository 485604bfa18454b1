#pragma once

// The polynomial arithmetic of ML-KEM and ML-DSA behind one table per scheme,
// so the portable code and the AVX2 code are chosen at run time (see
// cpu_features.h) and can be checked against each other. Polynomials are 256
// coefficients in [0, q); every kernel gives exactly the portable result.

#include <cstdint>

namespace velkani::pq {

struct KemKernels {
    void (*ntt)(uint32_t* f);
    void (*invNtt)(uint32_t* f);
    // acc += a ∘ b in the NTT domain.
    void (*mulAccNtt)(uint32_t* acc, const uint32_t* a, const uint32_t* b);
};

struct DsaKernels {
    void (*ntt)(uint32_t* w);
    void (*invNtt)(uint32_t* w);
    // out = a ∘ b, coefficient by coefficient.
    void (*pointwise)(uint32_t* out, const uint32_t* a, const uint32_t* b);
    // acc += a ∘ b.
    void (*mulAcc)(uint32_t* acc, const uint32_t* a, const uint32_t* b);
};

const KemKernels& kemPortableKernels();
const KemKernels& kemAvx2Kernels();
const DsaKernels& dsaPortableKernels();
const DsaKernels& dsaAvx2Kernels();

// The ones in use.
const KemKernels& kemKernels();
const DsaKernels& dsaKernels();

} // namespace velkani::pq
