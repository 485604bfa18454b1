#pragma once

#include "libs/dbcipher/dbcipher_constants.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace velkani::dbcipher {

// Heap bytes that are wiped when the holder goes away. Move-only, so key
// material is never silently duplicated.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::string_view bytes);
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes();

    const unsigned char* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }

private:
    void wipe() noexcept;

    std::unique_ptr<unsigned char[]> m_data;
    std::size_t m_size = 0;
};

// The keys of one database: its salt, the AES key and the HMAC key. Wiped on
// destruction.
struct PageKeys {
    std::array<unsigned char, kSaltSize> salt {};
    std::array<unsigned char, kKeySize> cipherKey {};
    std::array<unsigned char, kKeySize> hmacKey {};

    PageKeys() = default;
    PageKeys(const PageKeys&) = delete;
    PageKeys& operator=(const PageKeys&) = delete;
    ~PageKeys();
};

// What a key pragma supplied: a passphrase, or a raw key written x'<64 hex>'
// that is used as the AES key without the slow derivation.
class KeySource {
public:
    static KeySource fromPragmaValue(std::string_view value);

    bool isRaw() const { return m_raw; }
    // Derives both keys for a database with this salt; false when OpenSSL fails.
    bool derive(const std::array<unsigned char, kSaltSize>& salt, PageKeys& out) const;

private:
    KeySource(SecretBytes bytes, bool raw) : m_bytes(std::move(bytes)), m_raw(raw) { }

    SecretBytes m_bytes;
    bool m_raw = false;
};

// Why a passphrase cannot key a database ("no passphrase", "passphrase
// contains NUL"), or nullptr when it can.
const char* passphraseProblem(std::string_view passphrase);

} // namespace velkani::dbcipher
