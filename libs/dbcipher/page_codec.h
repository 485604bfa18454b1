#pragma once

#include "libs/dbcipher/key_material.h"

#include <cstdint>
#include <memory>

struct evp_cipher_ctx_st;
struct evp_mac_ctx_st;

namespace velkani::dbcipher {

enum class PageResult {
    Ok,
    BadTag, // the HMAC does not match: wrong key, damage, or a page moved
    Failure, // OpenSSL failed (out of memory)
};

// Encrypts and decrypts whole pages in the SQLCipher 4 layout:
//   [salt (page 1 only)] [AES-256-CBC ciphertext] [IV 16] [HMAC-SHA512 64]
// The tag covers the ciphertext, the IV and the page number (32-bit little
// endian). Page 1's salt replaces the first 16 bytes of SQLite's header, so the
// ciphertext of page 1 starts at byte 16. One codec serves one connection; it
// is not thread-safe.
class PageCodec {
public:
    // nullptr when OpenSSL cannot set up the contexts.
    static std::unique_ptr<PageCodec> create(std::unique_ptr<PageKeys> keys);
    ~PageCodec();
    PageCodec(const PageCodec&) = delete;
    PageCodec& operator=(const PageCodec&) = delete;

    // plain and out are kPageSize bytes and must not overlap. A fresh random
    // IV is drawn on every call. The plaintext's reserved tail is ignored.
    PageResult encrypt(std::uint32_t pgno, const unsigned char* plain, unsigned char* out);
    // in and out are kPageSize bytes and may be the same buffer. Nothing of the
    // page is written to out unless the tag verifies. The reserved tail of the
    // plaintext comes back zeroed, so a page reads back byte for byte as SQLite
    // wrote it (its WAL checksums depend on that).
    PageResult decrypt(std::uint32_t pgno, const unsigned char* in, unsigned char* out);

    // Where the encrypted part of a page starts: page 1 keeps its salt before.
    static int contentOffset(std::uint32_t pgno);
    // The page decrypt hands back for any ciphertext of `plain`: plain's
    // content with page 1's header and a zeroed reserved tail. out may be
    // plain.
    static void asDecrypted(std::uint32_t pgno, const unsigned char* plain, unsigned char* out);

private:
    explicit PageCodec(std::unique_ptr<PageKeys> keys) : m_keys(std::move(keys)) { }
    bool tag(std::uint32_t pgno, const unsigned char* page, unsigned char* out);

    std::unique_ptr<PageKeys> m_keys;
    evp_cipher_ctx_st* m_encrypt = nullptr;
    evp_cipher_ctx_st* m_decrypt = nullptr;
    evp_mac_ctx_st* m_mac = nullptr;
};

} // namespace velkani::dbcipher
