#pragma once

namespace velkani::dbcipher {

// Registers, once per process, the cipher VFS as SQLite's default (over the
// default VFS found at that moment) and the auto-extension that prepares
// every new connection. Safe to call from several threads; later calls answer
// the first call's result. SQLite result code.
int registerCipherVfs() noexcept;

// The name under which the VFS is registered.
inline constexpr const char* kVfsName = "velkani-sqlcipher";

} // namespace velkani::dbcipher
