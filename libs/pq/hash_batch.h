#pragma once

// Independent one-shot hashes computed in step: with AVX2 up to four share
// the four-way Keccak, otherwise each goes through OpenSSL. The same bytes
// come out either way.

#include "libs/pq/sha3.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velkani::pq {

enum class HashKind { Sha3_256, Shake256 };

struct HashJob {
    HashKind kind;
    std::array<Bytes, 2> parts; // hashed as their concatenation
    uint8_t* out;
    size_t outLength; // 32 for SHA3-256; at most 136 for SHAKE256
};

// At most four jobs.
void hashInStep(std::span<const HashJob> jobs);

} // namespace velkani::pq
