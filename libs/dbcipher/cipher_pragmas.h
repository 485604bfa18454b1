#pragma once

#include "libs/dbcipher/cipher_file.h"

namespace velkani::dbcipher {

// SQLITE_FCNTL_PRAGMA on a main database: "key", "cipher" and "legacy", and
// the page size guard of a keyed database. Answers SQLITE_NOTFOUND for every
// other pragma so SQLite handles it.
int handleCipherPragma(FileState& file, char** args);

} // namespace velkani::dbcipher
