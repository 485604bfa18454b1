#pragma once

#include <cstddef>
#include <cstdint>

namespace velkani::dbcipher {

// SQLite's running WAL checksum: two 32-bit sums carried from the WAL header
// through every frame, stored big-endian in 8 bytes.
struct WalChecksum {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    bool operator==(const WalChecksum&) const = default;
};

// Continues `from` over `size` bytes (a multiple of 8), reading 32-bit words
// big-endian when `bigEndian` is set (the WAL magic says which), else
// little-endian.
WalChecksum walChecksum(WalChecksum from, const unsigned char* data, std::size_t size, bool bigEndian);
// A frame's checksum: the first 8 bytes of its header, then its page.
WalChecksum frameChecksum(WalChecksum previous, const unsigned char* header, const unsigned char* page, bool bigEndian);

WalChecksum loadChecksum(const unsigned char* at);
void storeChecksum(WalChecksum sums, unsigned char* at);

} // namespace velkani::dbcipher
