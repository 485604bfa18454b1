/*
 * Fills buffers through OpenSSL's RAND_bytes, refusing lengths its int parameter cannot hold.
 */
#include "libs/pq/random.h"

#include <openssl/rand.h>

#include <climits>

namespace velkani::pq {

bool randomBytes(uint8_t* out, size_t n)
{
    return n <= INT_MAX && RAND_bytes(out, static_cast<int>(n)) == 1;
}

} // namespace velkani::pq
