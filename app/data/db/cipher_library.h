#pragma once

// The database library, loaded at run time. Once loaded it makes every SQLite
// connection of the process cipher-capable (see libs/dbcipher).

namespace velkani {

// The file name looked for beside the app library, and the environment
// variable that names another file.
inline constexpr char kDbCipherLibraryFileName[] = "libvelkani_dbcipher.so";
inline constexpr char kDbCipherLibraryEnv[] = "VELKANI_DBCIPHER_LIBRARY";

// Loads the library and registers its cipher with SQLite, once per process;
// later calls answer the first outcome. A failure is logged once. Without the
// library, keying a connection fails at its version check.
bool ensureCipherLibrary();

} // namespace velkani
