#pragma once

#include <cstddef>

// Fixed parameters of the SQLCipher 4 page format that this layer reads and
// writes. They are part of the file format: changing any of them makes
// existing databases unreadable.
namespace velkani::dbcipher {

// Every page of an encrypted database, its WAL and its rollback journal.
inline constexpr int kPageSize = 4096;
// Random per-database salt stored in the first bytes of page 1.
inline constexpr int kSaltSize = 16;
// AES-256 key and HMAC key lengths.
inline constexpr int kKeySize = 32;
// Per-page random CBC IV, stored in the reserved tail of the page.
inline constexpr int kIvSize = 16;
// HMAC-SHA512 tag stored after the IV.
inline constexpr int kHmacSize = 64;
// Bytes per page that SQLite must leave unused for the IV and the tag.
inline constexpr int kReserveSize = kIvSize + kHmacSize;
// Bytes of a page that carry (encrypted) SQLite content.
inline constexpr int kContentSize = kPageSize - kReserveSize;
// PBKDF2-HMAC-SHA512 rounds from a passphrase to the encryption key.
inline constexpr int kKdfIterations = 256000;
// PBKDF2-HMAC-SHA512 rounds from the encryption key to the HMAC key.
inline constexpr int kHmacKdfIterations = 2;
// Each salt byte is XORed with this to form the HMAC key's salt.
inline constexpr unsigned char kHmacSaltMask = 0x3a;

// WAL geometry (SQLite's own): file header, then frames of a header and a page.
inline constexpr int kWalHeaderSize = 32;
inline constexpr int kWalFrameHeaderSize = 24;
inline constexpr int kWalFrameSize = kWalFrameHeaderSize + kPageSize;

// Not part of the format: how many recently logged pages a connection keeps
// encrypted, so its checkpoint copies them into the database without
// encrypting them again. SQLite checkpoints once the log passes 1,000
// frames, so this covers what one checkpoint moves; at two copies of a page
// per entry it bounds the memory to 8 MiB per connection.
inline constexpr int kLoggedPagesCapacity = 1024;

// The answer of sqlite3mc_version() on every connection of this process.
inline constexpr const char* kVersionText = "Velkani dbcipher 1.0.0 (SQLCipher 4 pages)";

} // namespace velkani::dbcipher
