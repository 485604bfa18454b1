#pragma once

#include <cstddef>
#include <cstdint>

namespace velkani::pq {

// Fills out from the system's cryptographic random source; false on failure.
bool randomBytes(uint8_t* out, size_t n);

} // namespace velkani::pq
