#include "libs/dbcipher/key_material.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <utility>

namespace velkani::dbcipher {

// The extra byte keeps the allocation non-empty even for an empty value; it is zeroed and not
// counted in size().
SecretBytes::SecretBytes(std::string_view bytes)
    : m_data(std::make_unique<unsigned char[]>(bytes.size() + 1)), m_size(bytes.size())
{
    std::memcpy(m_data.get(), bytes.data(), bytes.size());
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : m_data(std::move(other.m_data)), m_size(std::exchange(other.m_size, 0))
{
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    if (this != &other) {
        // Assigning the pointer alone would free the old bytes without clearing them.
        wipe();
        m_data = std::move(other.m_data);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SecretBytes::~SecretBytes()
{
    wipe();
}

void SecretBytes::wipe() noexcept
{
    if (m_data)
        OPENSSL_cleanse(m_data.get(), m_size);
    m_data.reset();
    m_size = 0;
}

PageKeys::~PageKeys()
{
    OPENSSL_cleanse(salt.data(), salt.size());
    OPENSSL_cleanse(cipherKey.data(), cipherKey.size());
    OPENSSL_cleanse(hmacKey.data(), hmacKey.size());
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// x'<64 hex digits>' as the 32 key bytes, or nothing when the text has any
// other shape (it is then a passphrase, as SQLCipher treats it).
std::optional<SecretBytes> rawKey(std::string_view value)
{
    constexpr std::size_t hexDigits = 2 * kKeySize;
    // The accepted text is 67 characters long: x, a quote, 64 digits and a closing quote.
    if (value.size() != hexDigits + 3 || (value[0] != 'x' && value[0] != 'X') || value[1] != '\''
        || value.back() != '\'')
        return std::nullopt;
    std::array<char, kKeySize> bytes {};
    for (std::size_t i = 0; i < static_cast<std::size_t>(kKeySize); ++i) {
        // Byte 0 comes from characters 2 and 3, byte 31 from 64 and 65, just before the closing
        // quote at 66. The digits 4f give 4 * 16 + 15 = 79.
        const int hi = hexValue(value[2 + 2 * i]);
        const int lo = hexValue(value[3 + 2 * i]);
        if (hi < 0 || lo < 0) {
            // Digits decoded before the bad one may be part of a secret, so they are wiped on this
            // path too.
            OPENSSL_cleanse(bytes.data(), bytes.size());
            return std::nullopt;
        }
        bytes[i] = static_cast<char>(hi * 16 + lo);
    }
    SecretBytes key(std::string_view(bytes.data(), bytes.size()));
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return key;
}

bool pbkdf2(
    const unsigned char* secret, std::size_t secretSize, const unsigned char* salt, int iterations, unsigned char* out)
{
    return PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(secret), static_cast<int>(secretSize), salt, kSaltSize,
               iterations, EVP_sha512(), kKeySize, out)
        == 1;
}

} // namespace

KeySource KeySource::fromPragmaValue(std::string_view value)
{
    if (auto raw = rawKey(value))
        return KeySource(std::move(*raw), true);
    return KeySource(SecretBytes(value), false);
}

bool KeySource::derive(const std::array<unsigned char, kSaltSize>& salt, PageKeys& out) const
{
    out.salt = salt;
    // A raw key skips only the slow derivation; the salt still shapes the HMAC key below.
    if (m_raw) {
        std::memcpy(out.cipherKey.data(), m_bytes.data(), kKeySize);
    } else if (!pbkdf2(m_bytes.data(), m_bytes.size(), salt.data(), kKdfIterations, out.cipherKey.data())) {
        return false;
    }
    std::array<unsigned char, kSaltSize> hmacSalt {};
    // The masked salt differs from the stored one in every byte, for example 0x01 becomes 0x3b, so
    // the two derivations do not share a salt.
    for (std::size_t i = 0; i < hmacSalt.size(); ++i)
        hmacSalt[i] = salt[i] ^ kHmacSaltMask;
    return pbkdf2(out.cipherKey.data(), kKeySize, hmacSalt.data(), kHmacKdfIterations, out.hmacKey.data());
}

const char* passphraseProblem(std::string_view passphrase)
{
    if (passphrase.empty())
        return "no passphrase";
    if (passphrase.find('\0') != std::string_view::npos)
        return "passphrase contains NUL";
    return nullptr;
}

} // namespace velkani::dbcipher
