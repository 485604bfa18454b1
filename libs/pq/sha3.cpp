/*
 * Hashes through OpenSSL's EVP interface: the one-shot functions and Xof all end in run, which
 * makes a new context per call and throws when OpenSSL reports failure. Xof keeps its whole input
 * and hashes it again from the start when a read passes the end of the buffered output. All input
 * therefore has to be absorbed before the first read, as later bytes would change the stream
 * already handed out.
 */
#include "libs/pq/sha3.h"

#include "libs/pq/ct.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace velkani::pq {

namespace {

// The values index the mds array in digest, so both lists must keep the same order.
enum class Alg { Sha3_256, Sha3_512, Shake128, Shake256 };

// Fetched once: fetching per call dominates the cost of short hashes.
const EVP_MD* digest(Alg alg)
{
    static const EVP_MD* const mds[] = {
        EVP_MD_fetch(nullptr, "SHA3-256", nullptr),
        EVP_MD_fetch(nullptr, "SHA3-512", nullptr),
        EVP_MD_fetch(nullptr, "SHAKE128", nullptr),
        EVP_MD_fetch(nullptr, "SHAKE256", nullptr),
    };
    const EVP_MD* md = mds[static_cast<int>(alg)];
    if (!md)
        throw std::runtime_error("digest unavailable");
    return md;
}

struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

void run(Alg alg, uint8_t* out, size_t outLen, bool xof, std::initializer_list<Bytes> parts)
{
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), digest(alg), nullptr) != 1)
        throw std::runtime_error("digest init failed");
    for (Bytes part : parts) {
        if (!part.empty() && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) != 1)
            throw std::runtime_error("digest update failed");
    }
    // Without xof, outLen is not used: the digest's own size decides how much is written to out.
    const int ok = xof ? EVP_DigestFinalXOF(ctx.get(), out, outLen) : EVP_DigestFinal_ex(ctx.get(), out, nullptr);
    if (ok != 1)
        throw std::runtime_error("digest final failed");
}

} // namespace

// glibc's explicit_bzero is a full-speed memset the optimiser may not drop;
// OPENSSL_cleanse stores word by word, which shows on the kilobytes of
// polynomials cleared per operation.
void secureZero(void* p, size_t n)
{
    // An empty buffer may come as a null pointer, which explicit_bzero is
    // declared never to take.
    if (n == 0)
        return;
    explicit_bzero(p, n);
}

void sha3_256(uint8_t out[32], std::initializer_list<Bytes> parts)
{
    run(Alg::Sha3_256, out, 32, false, parts);
}

void sha3_512(uint8_t out[64], std::initializer_list<Bytes> parts)
{
    run(Alg::Sha3_512, out, 64, false, parts);
}

void shake256(uint8_t* out, size_t outLen, std::initializer_list<Bytes> parts)
{
    run(Alg::Shake256, out, outLen, true, parts);
}

Xof::Xof(XofKind kind, std::initializer_list<Bytes> parts, size_t firstBlock) : m_kind(kind)
{
    for (Bytes part : parts)
        absorb(part);
    if (firstBlock)
        m_buffer.reserve(firstBlock);
}

Xof::~Xof()
{
    secureZero(m_input.data(), m_input.size());
    secureZero(m_buffer.data(), m_buffer.size());
}

void Xof::absorb(Bytes part)
{
    m_input.insert(m_input.end(), part.begin(), part.end());
}

void Xof::extendTo(size_t needed)
{
    if (needed <= m_buffer.size())
        return;
    const size_t rate = m_kind == XofKind::Shake128 ? 168 : 136;
    // The capacity carries the constructor's firstBlock reservation into the first run, and
    // doubling keeps a series of small reads from rehashing each time. With Shake128, no
    // reservation and 32 bytes needed, len is 168; needing 200 next gives 336.
    size_t len = std::max({ needed, m_buffer.capacity(), 2 * m_buffer.size(), rate });
    len = (len + rate - 1) / rate * rate;
    std::vector<uint8_t> longer(len);
    run(m_kind == XofKind::Shake128 ? Alg::Shake128 : Alg::Shake256, longer.data(), len, true,
        { Bytes(m_input.data(), m_input.size()) });
    // The move below releases the old storage, so its stream bytes are wiped first.
    secureZero(m_buffer.data(), m_buffer.size());
    m_buffer = std::move(longer);
}

void Xof::squeeze(uint8_t* out, size_t n)
{
    // m_pos counts from the start of the stream, as does the buffer, so it stays valid when the
    // buffer is replaced.
    extendTo(m_pos + n);
    std::copy_n(m_buffer.data() + m_pos, n, out);
    m_pos += n;
}

uint8_t Xof::next()
{
    uint8_t b;
    squeeze(&b, 1);
    return b;
}

} // namespace velkani::pq
