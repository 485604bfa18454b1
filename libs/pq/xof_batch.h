#pragma once

// Up to four SHAKE streams read block by block in step, for the matrix
// expansion and the noise sampling. With AVX2 the four run through one
// four-way Keccak; otherwise each is an ordinary `Xof`.

#include "libs/pq/sha3.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace velkani::pq {

inline constexpr int kXofLanes = 4;

class XofBatch {
public:
    // Stream l absorbs inputs[l]; every input has the same length and
    // `count` is at most four. `expectedBlocks` is how many blocks a reader
    // usually takes: the portable streams compute that much output at once
    // rather than recomputing a longer one block by block.
    XofBatch(XofKind kind, const std::array<const uint8_t*, kXofLanes>& inputs, size_t length, int count,
        int expectedBlocks);
    ~XofBatch();
    XofBatch(const XofBatch&) = delete;
    XofBatch& operator=(const XofBatch&) = delete;

    size_t rate() const { return m_rate; }
    // The next rate() bytes of each stream into out[l], for l < count; all
    // four buffers must hold rate() bytes (the unused ones get filler).
    void squeezeBlock(const std::array<uint8_t*, kXofLanes>& out);

private:
    void permute();

    size_t m_rate;
    int m_count;
    bool m_simd;
    alignas(32) uint64_t m_state[25 * kXofLanes] = {};
    std::array<std::unique_ptr<Xof>, kXofLanes> m_portable;
};

} // namespace velkani::pq
