#pragma once

// ML-KEM (FIPS 203) for the parameter sets 768 and 1024: key generation from
// (d, z), encapsulation with given coins and decapsulation with implicit
// rejection, with the standard's input checks.

#include <cstddef>
#include <cstdint>

namespace velkani::pq {

struct KemParams {
    int k; // module rank
    int du; // bits per coefficient of u in the ciphertext
    int dv; // bits per coefficient of v in the ciphertext
    int set; // 768 or 1024

    constexpr size_t ekBytes() const { return 384 * static_cast<size_t>(k) + 32; }
    constexpr size_t dkBytes() const { return 768 * static_cast<size_t>(k) + 96; }
    constexpr size_t ctBytes() const { return 32 * static_cast<size_t>(du * k + dv); }
};

inline constexpr KemParams kMlKem768 { 3, 10, 4, 768 };
inline constexpr KemParams kMlKem1024 { 4, 11, 5, 1024 };
inline constexpr size_t kKemSeedBytes = 64;
inline constexpr size_t kKemCoinsBytes = 32;
inline constexpr size_t kKemSecretBytes = 32;

// ML-KEM.KeyGen_internal with seed = d || z.
void mlkemKeyGen(const KemParams& p, uint8_t* ek, uint8_t* dk, const uint8_t seed[kKemSeedBytes]);

// ML-KEM.Encaps_internal with m = coins. False when ek fails the modulus
// check (a coefficient not reduced mod q); the outputs are then zero.
bool mlkemEncaps(const KemParams& p, uint8_t* ct, uint8_t ss[kKemSecretBytes], const uint8_t* ek,
    const uint8_t coins[kKemCoinsBytes]);

// ML-KEM.Decaps_internal. False when dk fails the hash check; a ciphertext
// that does not re-encrypt gives the implicit-rejection secret, not false.
bool mlkemDecaps(const KemParams& p, uint8_t ss[kKemSecretBytes], const uint8_t* ct, const uint8_t* dk);

} // namespace velkani::pq
