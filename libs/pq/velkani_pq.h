#pragma once

/* The C interface of the post-quantum library: ML-KEM-768, ML-KEM-1024
 * (FIPS 203) and ML-DSA-65 (FIPS 204). Every buffer has the fixed size of its
 * set; every function returns 0 on success and a negative code otherwise. */

#include <stddef.h>
#include <stdint.h>

#if defined(VELKANI_PQ_BUILDING)
#define VELKANI_PQ_API __attribute__((visibility("default")))
#else
#define VELKANI_PQ_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    VELKANI_PQ_OK = 0,
    VELKANI_PQ_ERR_NULL = -1, /* a required pointer is null */
    VELKANI_PQ_ERR_INPUT = -2, /* an input failed the standard's check */
    VELKANI_PQ_ERR_SIZE = -3, /* a length argument is out of range */
    VELKANI_PQ_ERR_RANDOM = -4, /* the system random source failed */
    VELKANI_PQ_ERR_INTERNAL = -5, /* anything else (allocation, hashing) */
};

VELKANI_PQ_API int32_t mlkem768_keypair_derand(uint8_t* pk, uint8_t* sk, const uint8_t* seed);
VELKANI_PQ_API int32_t mlkem768_enc(uint8_t* ct, uint8_t* ss, const uint8_t* pk);
VELKANI_PQ_API int32_t mlkem768_enc_derand(uint8_t* ct, uint8_t* ss, const uint8_t* pk, const uint8_t* coins);
VELKANI_PQ_API int32_t mlkem768_dec(uint8_t* ss, const uint8_t* ct, const uint8_t* sk);

VELKANI_PQ_API int32_t mlkem1024_keypair_derand(uint8_t* pk, uint8_t* sk, const uint8_t* seed);
VELKANI_PQ_API int32_t mlkem1024_enc(uint8_t* ct, uint8_t* ss, const uint8_t* pk);
VELKANI_PQ_API int32_t mlkem1024_enc_derand(uint8_t* ct, uint8_t* ss, const uint8_t* pk, const uint8_t* coins);
VELKANI_PQ_API int32_t mlkem1024_dec(uint8_t* ss, const uint8_t* ct, const uint8_t* sk);

/* Key generation from the 32-byte seed xi. */
VELKANI_PQ_API int32_t mldsa65_keypair_internal(uint8_t* pk, uint8_t* sk, const uint8_t* seed);
/* Hedged signing: fresh randomness per signature. ctx may be null when ctxlen is 0. */
VELKANI_PQ_API int32_t mldsa65_signature(
    uint8_t* sig, size_t* siglen, const uint8_t* m, size_t mlen, const uint8_t* ctx, size_t ctxlen, const uint8_t* sk);
/* 0 exactly when the signature is valid. */
VELKANI_PQ_API int32_t mldsa65_verify(const uint8_t* sig, size_t siglen, const uint8_t* m, size_t mlen,
    const uint8_t* ctx, size_t ctxlen, const uint8_t* pk);

#ifdef __cplusplus
}
#endif
