// The C entry points: each checks its pointers, calls the C++ core and turns
// every failure, thrown or returned, into a code. Nothing is thrown across.

#include "libs/pq/velkani_pq.h"

#include "libs/pq/ct.h"
#include "libs/pq/mldsa.h"
#include "libs/pq/mlkem.h"
#include "libs/pq/random.h"

#include <cstring>

using namespace velkani::pq;

namespace {

// Passes fn's own code through and turns any exception, such as the runtime_error thrown by the
// hashing code or a failed allocation, into VELKANI_PQ_ERR_INTERNAL.
template <typename Fn> int32_t guarded(Fn fn) noexcept
{
    try {
        return fn();
    } catch (...) {
        return VELKANI_PQ_ERR_INTERNAL;
    }
}

int32_t keypair(const KemParams& p, uint8_t* pk, uint8_t* sk, const uint8_t* seed)
{
    if (!pk || !sk || !seed)
        return VELKANI_PQ_ERR_NULL;
    // mlkemKeyGen's result is not looked at, so past the null check an exception is the one way to
    // fail here.
    return guarded([&] {
        mlkemKeyGen(p, pk, sk, seed);
        return VELKANI_PQ_OK;
    });
}

int32_t encDerand(const KemParams& p, uint8_t* ct, uint8_t* ss, const uint8_t* pk, const uint8_t* coins)
{
    if (!ct || !ss || !pk || !coins)
        return VELKANI_PQ_ERR_NULL;
    // A false from mlkemEncaps is reported as bad input, while an exception is reported as an
    // internal error.
    return guarded([&] { return mlkemEncaps(p, ct, ss, pk, coins) ? VELKANI_PQ_OK : VELKANI_PQ_ERR_INPUT; });
}

// Draws the coins and leaves the rest to encDerand, including the null checks. The draw comes
// first, so when it fails the caller gets VELKANI_PQ_ERR_RANDOM even if a pointer is null too.
int32_t enc(const KemParams& p, uint8_t* ct, uint8_t* ss, const uint8_t* pk)
{
    uint8_t coins[kKemCoinsBytes];
    if (!randomBytes(coins, sizeof coins))
        return VELKANI_PQ_ERR_RANDOM;
    const int32_t rc = encDerand(p, ct, ss, pk, coins);
    // Reached on failure as well: encDerand returns a code instead of throwing, so the coins are
    // wiped whatever rc is.
    secureZero(coins, sizeof coins);
    return rc;
}

int32_t dec(const KemParams& p, uint8_t* ss, const uint8_t* ct, const uint8_t* sk)
{
    if (!ss || !ct || !sk)
        return VELKANI_PQ_ERR_NULL;
    return guarded([&] { return mlkemDecaps(p, ss, ct, sk) ? VELKANI_PQ_OK : VELKANI_PQ_ERR_INPUT; });
}

} // namespace

extern "C" {

// The ML-KEM entry points differ only in the parameter set they pass on; checks and codes come
// from the shared helpers.
int32_t mlkem768_keypair_derand(uint8_t* pk, uint8_t* sk, const uint8_t* seed)
{
    return keypair(kMlKem768, pk, sk, seed);
}
int32_t mlkem768_enc(uint8_t* ct, uint8_t* ss, const uint8_t* pk)
{
    return enc(kMlKem768, ct, ss, pk);
}
int32_t mlkem768_enc_derand(uint8_t* ct, uint8_t* ss, const uint8_t* pk, const uint8_t* coins)
{
    return encDerand(kMlKem768, ct, ss, pk, coins);
}
int32_t mlkem768_dec(uint8_t* ss, const uint8_t* ct, const uint8_t* sk)
{
    return dec(kMlKem768, ss, ct, sk);
}

int32_t mlkem1024_keypair_derand(uint8_t* pk, uint8_t* sk, const uint8_t* seed)
{
    return keypair(kMlKem1024, pk, sk, seed);
}
int32_t mlkem1024_enc(uint8_t* ct, uint8_t* ss, const uint8_t* pk)
{
    return enc(kMlKem1024, ct, ss, pk);
}
int32_t mlkem1024_enc_derand(uint8_t* ct, uint8_t* ss, const uint8_t* pk, const uint8_t* coins)
{
    return encDerand(kMlKem1024, ct, ss, pk, coins);
}
int32_t mlkem1024_dec(uint8_t* ss, const uint8_t* ct, const uint8_t* sk)
{
    return dec(kMlKem1024, ss, ct, sk);
}

int32_t mldsa65_keypair_internal(uint8_t* pk, uint8_t* sk, const uint8_t* seed)
{
    if (!pk || !sk || !seed)
        return VELKANI_PQ_ERR_NULL;
    return guarded([&] {
        mldsa65KeyGen(pk, sk, seed);
        return VELKANI_PQ_OK;
    });
}

int32_t mldsa65_signature(
    uint8_t* sig, size_t* siglen, const uint8_t* m, size_t mlen, const uint8_t* ctx, size_t ctxlen, const uint8_t* sk)
{
    // A null m or ctx is accepted only with length 0, so an empty message or context needs no
    // buffer.
    if (!sig || !siglen || !sk || (mlen && !m) || (ctxlen && !ctx))
        return VELKANI_PQ_ERR_NULL;
    // Checked before any randomness is drawn or signing starts.
    if (ctxlen > kDsaMaxContext)
        return VELKANI_PQ_ERR_SIZE;
    return guarded([&] {
        uint8_t rnd[kDsaRndBytes];
        if (!randomBytes(rnd, sizeof rnd))
            return VELKANI_PQ_ERR_RANDOM;
        const bool ok = mldsa65Sign(sig, Bytes(m, mlen), Bytes(ctx, ctxlen), sk, rnd);
        secureZero(rnd, sizeof rnd);
        // The inputs were checked above, so a false from mldsa65Sign counts as internal. *siglen
        // is written only after this point, which leaves the caller's value untouched on every
        // error.
        if (!ok)
            return VELKANI_PQ_ERR_INTERNAL;
        *siglen = kDsaSignatureBytes;
        return VELKANI_PQ_OK;
    });
}

int32_t mldsa65_verify(const uint8_t* sig, size_t siglen, const uint8_t* m, size_t mlen, const uint8_t* ctx,
    size_t ctxlen, const uint8_t* pk)
{
    if (!sig || !pk || (mlen && !m) || (ctxlen && !ctx))
        return VELKANI_PQ_ERR_NULL;
    // The signature length must match exactly. A shorter or longer one gives VELKANI_PQ_ERR_SIZE
    // without reaching mldsa65Verify, whereas one of the right length that does not verify gives
    // VELKANI_PQ_ERR_INPUT.
    if (ctxlen > kDsaMaxContext || siglen != kDsaSignatureBytes)
        return VELKANI_PQ_ERR_SIZE;
    return guarded([&] {
        return mldsa65Verify(pk, Bytes(m, mlen), Bytes(ctx, ctxlen), Bytes(sig, siglen)) ? VELKANI_PQ_OK
                                                                                         : VELKANI_PQ_ERR_INPUT;
    });
}

} // extern "C"
