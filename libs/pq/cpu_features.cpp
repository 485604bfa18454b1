#include "libs/pq/cpu_features.h"

#include <cstdlib>

namespace velkani::pq {

bool useAvx2()
{
    static const bool chosen = [] {
        const char* portable = std::getenv("VELKANI_PQ_PORTABLE");
        if (portable && *portable && *portable != '0')
            return false;
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return chosen;
}

} // namespace velkani::pq
