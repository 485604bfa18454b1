#pragma once

#include "libs/dbcipher/connection_cipher.h"
#include "libs/dbcipher/temp_stream.h"
#include "libs/dbcipher/wal_file.h"

#include <sqlite3.h>

#include <memory>

namespace velkani::dbcipher {

// Which of SQLite's files an open file is, which decides how its bytes are
// transformed.
enum class FileKind {
    MainDb, // pages encrypted once the connection is keyed
    Wal, // frame pages encrypted with the main keys, headers clear with
         // checksums over the stored frames
    MainJournal, // page records encrypted with the main keys
    Temp, // whole file under a throw-away stream key
    Other, // passed through unchanged (super-journals hold only names)
};

struct FileState {
    FileKind kind = FileKind::Other;
    sqlite3_file* real = nullptr;
    // The main database's keys (main database, its WAL and journal).
    std::shared_ptr<ConnectionCipher> cipher;
    std::unique_ptr<TempStream> temp;
    std::unique_ptr<WalState> wal;
    // The connection, for a main database opened by sqlite3_open*: set by the
    // auto-extension, needed to reserve page space when keying.
    sqlite3* db = nullptr;
    // One page of working space.
    std::unique_ptr<unsigned char[]> scratch;
};

// The sqlite3_file of this layer: SQLite allocates it with the underlying
// VFS's file right behind it.
struct CipherFile {
    sqlite3_file base;
    FileState* state;
};

// The I/O methods for a file whose underlying methods have this version
// (version 1 has no shared-memory calls, so no WAL).
const sqlite3_io_methods* cipherMethods(int realVersion);
// The state of a file opened through this layer, or nullptr for any other.
FileState* cipherFileState(sqlite3_file* file);

} // namespace velkani::dbcipher
