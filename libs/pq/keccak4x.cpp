/*
 * Picks one of the two four-way permutations on the first call and runs it on each call.
 */
#include "libs/pq/keccak4x.h"

#include "libs/pq/cpu_features.h"
#include "libs/pq/keccak4x_avx2.h"
#include "libs/pq/keccak4x_avx512.h"

namespace velkani::pq {

void keccakF1600x4(uint64_t states[100])
{
    static void (*const chosen)(uint64_t*) = useAvx512() ? keccakF1600x4Avx512 : keccakF1600x4Avx2;
    chosen(states);
}

} // namespace velkani::pq
