/*
 * Encrypts and authenticates single pages with OpenSSL contexts that are set up once and reused
 * for every page. create loads the keys into the contexts; afterwards encrypt and decrypt supply
 * only a new IV, and tag restarts the HMAC. Encryption tags the finished ciphertext and IV, while
 * decryption checks that tag before it produces any plaintext. Because the contexts carry state
 * from call to call, calls on one codec must not overlap.
 */
#include "libs/dbcipher/page_codec.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>

namespace velkani::dbcipher {

namespace {

constexpr unsigned char kSqliteHeader[kSaltSize]
    = { 'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0' };

// What SQLite gets around the decrypted content: its own header on page 1
// and zeros in the reserved tail.
void finishPlain(std::uint32_t pgno, unsigned char* out)
{
    // Clears the last 80 bytes, from offset 4016, where the IV and the tag sit in the stored page.
    std::memset(out + kContentSize, 0, kReserveSize);
    if (pgno == 1)
        std::memcpy(out, kSqliteHeader, kSaltSize);
}

} // namespace

int PageCodec::contentOffset(std::uint32_t pgno)
{
    return pgno == 1 ? kSaltSize : 0;
}

void PageCodec::asDecrypted(std::uint32_t pgno, const unsigned char* plain, unsigned char* out)
{
    const int offset = contentOffset(pgno);
    // memmove, because out may be the same buffer as plain.
    std::memmove(out + offset, plain + offset, kContentSize - offset);
    finishPlain(pgno, out);
}

std::unique_ptr<PageCodec> PageCodec::create(std::unique_ptr<PageKeys> keys)
{
    // Owned from the start, so each early return below frees whatever contexts already exist; the
    // destructor passes null ones to OpenSSL, which ignores them.
    std::unique_ptr<PageCodec> codec(new PageCodec(std::move(keys)));
    codec->m_encrypt = EVP_CIPHER_CTX_new();
    codec->m_decrypt = EVP_CIPHER_CTX_new();
    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (hmac) {
        codec->m_mac = EVP_MAC_CTX_new(hmac);
        // The context holds its own reference to the algorithm, so the fetched one can be released
        // here.
        EVP_MAC_free(hmac);
    }
    // A failed HMAC fetch leaves m_mac null and is caught here as well.
    if (!codec->m_encrypt || !codec->m_decrypt || !codec->m_mac)
        return nullptr;
    const unsigned char* key = codec->m_keys->cipherKey.data();
    if (EVP_EncryptInit_ex(codec->m_encrypt, EVP_aes_256_cbc(), nullptr, key, nullptr) != 1
        || EVP_DecryptInit_ex(codec->m_decrypt, EVP_aes_256_cbc(), nullptr, key, nullptr) != 1)
        return nullptr;
    char digest[] = "SHA512";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_MAC_init(codec->m_mac, codec->m_keys->hmacKey.data(), kKeySize, params) != 1)
        return nullptr;
    return codec;
}

PageCodec::~PageCodec()
{
    EVP_CIPHER_CTX_free(m_encrypt);
    EVP_CIPHER_CTX_free(m_decrypt);
    EVP_MAC_CTX_free(m_mac);
}

bool PageCodec::tag(std::uint32_t pgno, const unsigned char* page, unsigned char* out)
{
    const int offset = contentOffset(pgno);
    // Low byte first whatever the host's byte order: page 258 becomes 02 01 00 00. Covering the
    // number makes a page copied to another position fail its tag.
    const unsigned char pageNumber[4] = { static_cast<unsigned char>(pgno), static_cast<unsigned char>(pgno >> 8),
        static_cast<unsigned char>(pgno >> 16), static_cast<unsigned char>(pgno >> 24) };
    std::size_t length = 0;
    // A null key restarts the HMAC with the key given at creation.
    return EVP_MAC_init(m_mac, nullptr, 0, nullptr) == 1
        && EVP_MAC_update(m_mac, page + offset, kContentSize + kIvSize - offset) == 1
        && EVP_MAC_update(m_mac, pageNumber, sizeof pageNumber) == 1
        && EVP_MAC_final(m_mac, out, &length, kHmacSize) == 1 && length == kHmacSize;
}

PageResult PageCodec::encrypt(std::uint32_t pgno, const unsigned char* plain, unsigned char* out)
{
    const int offset = contentOffset(pgno);
    unsigned char* iv = out + kContentSize;
    int length = 0;
    // Padding is off because the content is whole AES blocks: 4016 bytes are 251 blocks, and the
    // 4000 of page 1 are 250. The ciphertext therefore has exactly the content's length, which the
    // last check confirms.
    if (RAND_bytes(iv, kIvSize) != 1 || EVP_EncryptInit_ex(m_encrypt, nullptr, nullptr, nullptr, iv) != 1
        || EVP_CIPHER_CTX_set_padding(m_encrypt, 0) != 1
        || EVP_EncryptUpdate(m_encrypt, out + offset, &length, plain + offset, kContentSize - offset) != 1
        || length != kContentSize - offset)
        return PageResult::Failure;
    // Must follow the encryption, since the tag is computed over the ciphertext and IV already in
    // out.
    if (!tag(pgno, out, out + kContentSize + kIvSize))
        return PageResult::Failure;
    // The tag of page 1 starts at byte 16 and does not cover the salt, so the salt can be stored
    // after it.
    if (pgno == 1)
        std::memcpy(out, m_keys->salt.data(), kSaltSize);
    return PageResult::Ok;
}

PageResult PageCodec::decrypt(std::uint32_t pgno, const unsigned char* in, unsigned char* out)
{
    const int offset = contentOffset(pgno);
    std::array<unsigned char, kHmacSize> expected {};
    if (!tag(pgno, in, expected.data()))
        return PageResult::Failure;
    // Compares in constant time, so the duration does not reveal how many tag bytes matched.
    if (CRYPTO_memcmp(expected.data(), in + kContentSize + kIvSize, kHmacSize) != 0)
        return PageResult::BadTag;
    std::array<unsigned char, kIvSize> iv {};
    std::memcpy(iv.data(), in + kContentSize, kIvSize);
    int length = 0;
    if (EVP_DecryptInit_ex(m_decrypt, nullptr, nullptr, nullptr, iv.data()) != 1
        || EVP_CIPHER_CTX_set_padding(m_decrypt, 0) != 1
        || EVP_DecryptUpdate(m_decrypt, out + offset, &length, in + offset, kContentSize - offset) != 1
        || length != kContentSize - offset)
        return PageResult::Failure;
    // Comes last because with a shared buffer it overwrites the stored IV, tag and salt.
    finishPlain(pgno, out);
    return PageResult::Ok;
}

} // namespace velkani::dbcipher
