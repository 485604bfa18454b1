/*
 * Chooses the AVX2 or the portable kernel table once per scheme, on first use, and returns that
 * same table afterwards.
 */
#include "libs/pq/poly_kernels.h"

#include "libs/pq/cpu_features.h"

namespace velkani::pq {

const KemKernels& kemKernels()
{
    static const KemKernels& chosen = useAvx2() ? kemAvx2Kernels() : kemPortableKernels();
    return chosen;
}

const DsaKernels& dsaKernels()
{
    static const DsaKernels& chosen = useAvx2() ? dsaAvx2Kernels() : dsaPortableKernels();
    return chosen;
}

} // namespace velkani::pq
