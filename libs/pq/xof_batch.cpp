#include "libs/pq/xof_batch.h"

#include "libs/pq/cpu_features.h"
#include "libs/pq/ct.h"
#include "libs/pq/keccak4x_avx2.h"

#include <cstring>

namespace velkani::pq {

namespace {

// Keccak's byte order: byte j of a block is byte j % 8 of word j / 8, least
// significant first.
void xorByte(uint64_t* state, int lane, size_t j, uint8_t byte)
{
    state[4 * (j / 8) + static_cast<size_t>(lane)] ^= static_cast<uint64_t>(byte) << (8 * (j % 8));
}

} // namespace

XofBatch::XofBatch(XofKind kind, const std::array<const uint8_t*, kXofLanes>& inputs, size_t length, int count)
    : m_rate(kind == XofKind::Shake128 ? 168 : 136), m_count(count), m_simd(useAvx2())
{
    if (!m_simd) {
        for (int l = 0; l < count; ++l)
            m_portable[l] = std::make_unique<Xof>(kind, std::initializer_list<Bytes> { Bytes(inputs[l], length) });
        return;
    }
    size_t done = 0;
    while (length - done >= m_rate) {
        for (int l = 0; l < count; ++l)
            for (size_t j = 0; j < m_rate; ++j)
                xorByte(m_state, l, j, inputs[l][done + j]);
        permute();
        done += m_rate;
    }
    for (int l = 0; l < count; ++l) {
        for (size_t j = 0; j < length - done; ++j)
            xorByte(m_state, l, j, inputs[l][done + j]);
        xorByte(m_state, l, length - done, 0x1F); // SHAKE domain and first pad bit
        xorByte(m_state, l, m_rate - 1, 0x80);
    }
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
    for (size_t w = 0; w < m_rate / 8; ++w)
        for (int l = 0; l < m_count; ++l)
            std::memcpy(out[l] + 8 * w, &m_state[4 * w + static_cast<size_t>(l)], 8);
}

} // namespace velkani::pq
