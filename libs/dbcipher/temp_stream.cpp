/*
 * Derives AES-CTR key stream for any file offset: create() fixes cipher and key in one context,
 * and apply() resets only the counter, so calls may come in any offset order.
 */
#include "libs/dbcipher/temp_stream.h"

#include "libs/dbcipher/dbcipher_constants.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>

namespace velkani::dbcipher {

std::unique_ptr<TempStream> TempStream::create()
{
    std::unique_ptr<TempStream> stream(new TempStream());
    stream->m_ctx = EVP_CIPHER_CTX_new();
    std::array<unsigned char, kKeySize> key {};
    const bool ok = stream->m_ctx && RAND_bytes(key.data(), kKeySize) == 1
        && EVP_EncryptInit_ex(stream->m_ctx, EVP_aes_256_ctr(), nullptr, key.data(), nullptr) == 1;
    // The context holds its own key schedule by now, so the local key is wiped on success and
    // failure alike.
    OPENSSL_cleanse(key.data(), key.size());
    return ok ? std::move(stream) : nullptr;
}

TempStream::~TempStream()
{
    EVP_CIPHER_CTX_free(m_ctx);
}

bool TempStream::apply(const unsigned char* in, unsigned char* out, int size, std::int64_t offset)
{
    constexpr int block = 16;
    // The counter block is the big-endian number of the 16-byte block.
    std::array<unsigned char, block> counter {};
    // Offset 4100 gives index 256, so counter[14] is 1 and counter[15] is 0, with 4 bytes left to
    // skip.
    auto index = static_cast<std::uint64_t>(offset) / block;
    for (int i = block - 1; i >= block - 8; --i, index >>= 8)
        counter[static_cast<std::size_t>(i)] = static_cast<unsigned char>(index);
    // Null cipher and key arguments keep those set by create().
    if (EVP_EncryptInit_ex(m_ctx, nullptr, nullptr, nullptr, counter.data()) != 1)
        return false;
    int length = 0;
    const int skip = static_cast<int>(offset % block);
    if (skip > 0) {
        std::array<unsigned char, block> discard {};
        // Uses up the key stream before the offset within its block; the output is dropped.
        if (EVP_EncryptUpdate(m_ctx, discard.data(), &length, discard.data(), skip) != 1)
            return false;
    }
    return EVP_EncryptUpdate(m_ctx, out, &length, in, size) == 1 && length == size;
}

} // namespace velkani::dbcipher
