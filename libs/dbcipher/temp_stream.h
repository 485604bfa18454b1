#pragma once

#include <cstdint>
#include <memory>

struct evp_cipher_ctx_st;

namespace velkani::dbcipher {

// Encryption of SQLite's temporary files (statement journals, sorter runs,
// temporary and VACUUM databases): AES-256-CTR keyed by a random key that
// lives only as long as the open file, the counter taken from the file
// offset. Length-preserving, so it serves SQLite's arbitrary reads and
// writes; the file is deleted on close and its key never leaves memory.
class TempStream {
public:
    // nullptr when OpenSSL cannot set up the stream.
    static std::unique_ptr<TempStream> create();
    ~TempStream();
    TempStream(const TempStream&) = delete;
    TempStream& operator=(const TempStream&) = delete;

    // XORs `size` bytes at file offset `offset` with the key stream, from in
    // to out (which may be the same buffer).
    bool apply(const unsigned char* in, unsigned char* out, int size, std::int64_t offset);

private:
    TempStream() = default;

    evp_cipher_ctx_st* m_ctx = nullptr;
};

} // namespace velkani::dbcipher
