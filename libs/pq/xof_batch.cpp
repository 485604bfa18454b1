#include "libs/pq/xof_batch.h"

#include "libs/pq/cpu_features.h"
#include "libs/pq/ct.h"
#include "libs/pq/keccak4x.h"
#include "libs/pq/keccak4x_avx2.h"

#include <algorithm>
#include <cstring>

namespace velkani::pq {

XofBatch::XofBatch(
    XofKind kind, const std::array<const uint8_t*, kXofLanes>& inputs, size_t length, int count, int expectedBlocks)
    : m_rate(kind == XofKind::Shake128 ? 168 : 136), m_count(count), m_simd(useAvx2())
{
    if (!m_simd) {
        for (int l = 0; l < count; ++l)
            m_portable[l] = std::make_unique<Xof>(kind, std::initializer_list<Bytes> { Bytes(inputs[l], length) },
                m_rate * static_cast<size_t>(expectedBlocks));
        return;
    }
    // Each lane's block is laid out in bytes, then taken in as whole words:
    // only x86 runs this branch, so they are already in Keccak's
    // little-endian byte order.
    alignas(8) uint8_t block[168];
    for (size_t done = 0;; done += m_rate) {
        const size_t take = std::min(m_rate, length - done);
        for (int l = 0; l < count; ++l) {
            std::memset(block, 0, m_rate);
            std::memcpy(block, inputs[l] + done, take);
            if (take < m_rate) {
                block[take] ^= 0x1F; // SHAKE domain and first pad bit
                block[m_rate - 1] ^= 0x80;
            }
            for (size_t w = 0; w < m_rate / 8; ++w) {
                uint64_t word;
                std::memcpy(&word, block + 8 * w, 8);
                m_state[4 * w + static_cast<size_t>(l)] ^= word;
            }
        }
        if (take < m_rate)
            break;
        permute();
    }
    secureZero(block, sizeof block);
}

XofBatch::~XofBatch()
{
    secureZero(m_state, sizeof m_state);
}

void XofBatch::permute()
{
    keccakF1600x4(m_state);
}

void XofBatch::squeezeBlock(const std::array<uint8_t*, kXofLanes>& out)
{
    if (!m_simd) {
        for (int l = 0; l < m_count; ++l)
            m_portable[l]->squeeze(out[l], m_rate);
        return;
    }
    permute();
    // Only x86 runs this branch, so the words are already in Keccak's
    // little-endian byte order.
    keccakExtractx4(m_state, m_rate / 8, out.data());
}

} // namespace velkani::pq
