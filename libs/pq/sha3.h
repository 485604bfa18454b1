#pragma once

// SHA-3 and SHAKE through OpenSSL 3. OpenSSL 3.0 can only finish an XOF
// once, so `Xof` gives a stream by recomputing a longer output when a
// reader needs more than it has; the prefix of an XOF output does not depend
// on its length, so the stream is exact.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace velkani::pq {

using Bytes = std::span<const uint8_t>;

enum class XofKind { Shake128, Shake256 };

// One-shot hashes of the concatenation of the given parts.
void sha3_256(uint8_t out[32], std::initializer_list<Bytes> parts);
void sha3_512(uint8_t out[64], std::initializer_list<Bytes> parts);
void shake256(uint8_t* out, size_t outLen, std::initializer_list<Bytes> parts);

// An absorbed input read as an endless stream.
class Xof {
public:
    Xof(XofKind kind, std::initializer_list<Bytes> parts, size_t firstBlock = 0);
    ~Xof();
    Xof(const Xof&) = delete;
    Xof& operator=(const Xof&) = delete;

    void absorb(Bytes part);
    // The next n bytes of the stream; the first read ends absorption.
    void squeeze(uint8_t* out, size_t n);
    uint8_t next();

private:
    void extendTo(size_t needed);

    XofKind m_kind;
    std::vector<uint8_t> m_input;
    std::vector<uint8_t> m_buffer;
    size_t m_pos = 0;
};

} // namespace velkani::pq
