#pragma once

// ML-DSA-65 (FIPS 204): key generation from a 32-byte seed, signing with a
// context string (deterministic with a zero rnd, hedged with a random one)
// and verification.

#include "libs/pq/sha3.h"

#include <cstddef>
#include <cstdint>

namespace velkani::pq {

inline constexpr size_t kDsaPublicKeyBytes = 1952;
inline constexpr size_t kDsaSecretKeyBytes = 4032;
inline constexpr size_t kDsaSignatureBytes = 3309;
inline constexpr size_t kDsaSeedBytes = 32;
inline constexpr size_t kDsaRndBytes = 32;
inline constexpr size_t kDsaMaxContext = 255;

// ML-DSA.KeyGen_internal with xi = seed.
void mldsa65KeyGen(uint8_t* pk, uint8_t* sk, const uint8_t seed[kDsaSeedBytes]);

// ML-DSA.Sign (pure, with context) using rnd; false when ctx is too long.
bool mldsa65Sign(uint8_t* sig, Bytes message, Bytes ctx, const uint8_t* sk, const uint8_t rnd[kDsaRndBytes]);

// ML-DSA.Verify (pure, with context).
bool mldsa65Verify(const uint8_t* pk, Bytes message, Bytes ctx, Bytes sig);

} // namespace velkani::pq
