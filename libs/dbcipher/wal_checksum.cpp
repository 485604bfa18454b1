/*
 * Computes chained checksums in which each result seeds the next call, so a header and its page
 * can be summed from separate buffers as if contiguous.
 */
#include "libs/dbcipher/wal_checksum.h"

#include "libs/dbcipher/dbcipher_constants.h"

namespace velkani::dbcipher {

namespace {

std::uint32_t word(const unsigned char* p, bool bigEndian)
{
    if (bigEndian)
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

} // namespace

WalChecksum walChecksum(WalChecksum from, const unsigned char* data, std::size_t size, bool bigEndian)
{
    std::uint32_t s1 = from.first;
    std::uint32_t s2 = from.second;
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
        // The second sum takes in the first one just updated, so the order matters; both wrap
        // modulo 2^32. From zero, words 1, 2 give (1, 3), then words 3, 4 give (7, 14).
        s1 += word(data + at, bigEndian) + s2;
        s2 += word(data + at + 4, bigEndian) + s1;
    }
    return { s1, s2 };
}

WalChecksum frameChecksum(WalChecksum previous, const unsigned char* header, const unsigned char* page, bool bigEndian)
{
    return walChecksum(walChecksum(previous, header, 8, bigEndian), page, kPageSize, bigEndian);
}

WalChecksum loadChecksum(const unsigned char* at)
{
    // Stored sums are big-endian even when the log's data words are summed little-endian.
    return { word(at, true), word(at + 4, true) };
}

void storeChecksum(WalChecksum sums, unsigned char* at)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>(sums.first >> (24 - 8 * i));
        at[4 + i] = static_cast<unsigned char>(sums.second >> (24 - 8 * i));
    }
}

} // namespace velkani::dbcipher
