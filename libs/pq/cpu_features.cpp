#include "libs/pq/cpu_features.h"

#include <cpuid.h>

#include <cstdint>
#include <cstdlib>

namespace velkani::pq {

namespace {

bool switchedOn(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value && *value != '0';
}

// The AVX-512 instructions fault unless the operating system saves the
// opmask and the upper ZMM halves on a context switch, even on ymm registers.
bool osSavesAvx512State()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE))
        return false;
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    constexpr uint32_t kSseAvxOpmaskZmm = 0x2 | 0x4 | 0x20 | 0x40 | 0x80;
    return (lo & kSseAvxOpmaskZmm) == kSseAvxOpmaskZmm;
}

} // namespace

bool useAvx2()
{
    static const bool chosen = [] {
        if (switchedOn("VELKANI_PQ_PORTABLE"))
            return false;
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return chosen;
}

bool useAvx512()
{
    static const bool chosen = useAvx2() && !switchedOn("VELKANI_PQ_NO_AVX512") && __builtin_cpu_supports("avx512f")
        && __builtin_cpu_supports("avx512vl") && osSavesAvx512State();
    return chosen;
}

} // namespace velkani::pq
