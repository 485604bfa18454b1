#ifndef VELKANI_DBCIPHER_H
#define VELKANI_DBCIPHER_H

/*
 * The database library: SQLite databases, their WAL and rollback journals
 * encrypted page by page in the SQLCipher 4 format, over the system SQLite.
 *
 * After velkani_dbcipher_init() every connection opened through the SQLite C
 * interface (sqlite3_open_v2 and friends, from the process's one libsqlite3)
 * uses the cipher VFS and answers SELECT sqlite3mc_version(). A connection is
 * plain until keyed with:
 *   PRAGMA cipher = 'sqlcipher'; PRAGMA legacy = 4; PRAGMA key = '<text>';
 * where <text> is a passphrase or x'<64 hex digits>' for a raw 32-byte key.
 * A wrong key fails the first page read with SQLITE_NOTADB.
 */

#include <stddef.h>

#if defined(__GNUC__)
#define VELKANI_DBCIPHER_API __attribute__((visibility("default")))
#else
#define VELKANI_DBCIPHER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the cipher VFS as SQLite's default and the per-connection
 * set-up. Idempotent and thread-safe. Returns SQLITE_OK (0) or an SQLite
 * error code. */
VELKANI_DBCIPHER_API int velkani_dbcipher_init(void);

/* This layer's version text, as sqlite3mc_version() answers it. */
VELKANI_DBCIPHER_API const char* velkani_dbcipher_version(void);

/* Checks a passphrase of `length` bytes before keying. Returns 0 when it can
 * key a database; otherwise non-zero with *message (when message is not NULL)
 * set to a static text: "no passphrase" or "passphrase contains NUL". */
VELKANI_DBCIPHER_API int velkani_dbcipher_check_passphrase(const char* passphrase, size_t length, const char** message);

#ifdef __cplusplus
}
#endif

#endif
