#pragma once

#include <sqlite3.h>

#include <cstdint>

namespace velkani::dbcipher {

// Calls on the underlying VFS's file, below this layer's transforms.
inline int realRead(sqlite3_file* real, void* buf, int amount, sqlite3_int64 offset)
{
    return real->pMethods->xRead(real, buf, amount, offset);
}

inline int realWrite(sqlite3_file* real, const void* buf, int amount, sqlite3_int64 offset)
{
    return real->pMethods->xWrite(real, buf, amount, offset);
}

// 0 when the size cannot be read.
inline sqlite3_int64 realSize(sqlite3_file* real)
{
    sqlite3_int64 size = 0;
    if (real->pMethods->xFileSize(real, &size) != SQLITE_OK)
        return 0;
    return size;
}

inline std::uint32_t bigEndian32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

// The page number stored big-endian in the 4 bytes at `at`: taken from the
// caller's buffer when they lie inside it, else read from the file (where
// their absence is damage).
inline int pageNumberAt(sqlite3_file* real, const unsigned char* buf, sqlite3_int64 bufStart, int amount,
    sqlite3_int64 at, std::uint32_t& pgno)
{
    if (at >= bufStart && at + 4 <= bufStart + amount) {
        pgno = bigEndian32(buf + (at - bufStart));
        return SQLITE_OK;
    }
    unsigned char bytes[4];
    const int rc = realRead(real, bytes, 4, at);
    if (rc != SQLITE_OK)
        return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_CORRUPT : rc;
    pgno = bigEndian32(bytes);
    return SQLITE_OK;
}

} // namespace velkani::dbcipher
