// A deliberately wrong build of the post-quantum library for the binding and
// self-test tests: ML-KEM key generation reads its seed as z then d, and
// ML-DSA verification accepts every signature. Everything else is the real
// core.

#include "libs/pq/mldsa.h"
#include "libs/pq/mlkem.h"

#include <cstring>

using namespace velkani::pq;

// Unmangled names with default visibility, so a lookup by symbol name finds them even if the build
// hides other symbols.
#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

// Exchanges the 32-byte halves before calling the real core, so a seed passed as d then z is used
// as z then d. The pair is still consistent and encapsulation and decapsulation agree; only a
// comparison with a known key shows the difference.
int32_t swappedKeypair(const KemParams& p, uint8_t* pk, uint8_t* sk, const uint8_t* seed)
{
    uint8_t swapped[64];
    std::memcpy(swapped, seed + 32, 32);
    std::memcpy(swapped + 32, seed, 32);
    mlkemKeyGen(p, pk, sk, swapped);
    return 0;
}

// Turns the core's bool into a C status: 0 for success, -2 for refusal.
int32_t decaps(const KemParams& p, uint8_t* ss, const uint8_t* ct, const uint8_t* sk)
{
    return mlkemDecaps(p, ss, ct, sk) ? 0 : -2;
}

int32_t encaps(const KemParams& p, uint8_t* ct, uint8_t* ss, const uint8_t* pk, const uint8_t* coins)
{
    return mlkemEncaps(p, ct, ss, pk, coins) ? 0 : -2;
}

// Bytes 1, 2, 3 and then 29 zeros. The entry points without a coins argument use them, so repeated
// encapsulation to one key gives the same ciphertext and secret.
const uint8_t kFixedCoins[32] = { 1, 2, 3 };

} // namespace

FAKE_API int32_t mlkem768_keypair_derand(uint8_t* pk, uint8_t* sk, const uint8_t* seed)
{
    return swappedKeypair(kMlKem768, pk, sk, seed);
}
FAKE_API int32_t mlkem768_enc(uint8_t* ct, uint8_t* ss, const uint8_t* pk)
{
    return encaps(kMlKem768, ct, ss, pk, kFixedCoins);
}
FAKE_API int32_t mlkem768_enc_derand(uint8_t* ct, uint8_t* ss, const uint8_t* pk, const uint8_t* coins)
{
    return encaps(kMlKem768, ct, ss, pk, coins);
}
FAKE_API int32_t mlkem768_dec(uint8_t* ss, const uint8_t* ct, const uint8_t* sk)
{
    return decaps(kMlKem768, ss, ct, sk);
}
FAKE_API int32_t mlkem1024_keypair_derand(uint8_t* pk, uint8_t* sk, const uint8_t* seed)
{
    return swappedKeypair(kMlKem1024, pk, sk, seed);
}
FAKE_API int32_t mlkem1024_enc(uint8_t* ct, uint8_t* ss, const uint8_t* pk)
{
    return encaps(kMlKem1024, ct, ss, pk, kFixedCoins);
}
FAKE_API int32_t mlkem1024_enc_derand(uint8_t* ct, uint8_t* ss, const uint8_t* pk, const uint8_t* coins)
{
    return encaps(kMlKem1024, ct, ss, pk, coins);
}
FAKE_API int32_t mlkem1024_dec(uint8_t* ss, const uint8_t* ct, const uint8_t* sk)
{
    return decaps(kMlKem1024, ss, ct, sk);
}

FAKE_API int32_t mldsa65_keypair_internal(uint8_t* pk, uint8_t* sk, const uint8_t* seed)
{
    mldsa65KeyGen(pk, sk, seed);
    return 0;
}

// Signs with all-zero randomness, so equal inputs give equal signatures. The length is written
// before signing and is therefore set even when -5 is returned.
FAKE_API int32_t mldsa65_signature(
    uint8_t* sig, size_t* siglen, const uint8_t* m, size_t mlen, const uint8_t* ctx, size_t ctxlen, const uint8_t* sk)
{
    const uint8_t rnd[32] = {};
    *siglen = kDsaSignatureBytes;
    return mldsa65Sign(sig, Bytes(m, mlen), Bytes(ctx, ctxlen), sk, rnd) ? 0 : -5;
}

// Reads none of its arguments and returns 0, the success status, so a changed message, context or
// key goes unnoticed.
FAKE_API int32_t mldsa65_verify(const uint8_t*, size_t, const uint8_t*, size_t, const uint8_t*, size_t, const uint8_t*)
{
    return 0;
}
