#include "libs/pq/hash_batch.h"

#include "libs/pq/cpu_features.h"
#include "libs/pq/ct.h"
#include "libs/pq/keccak4x.h"
#include "libs/pq/xof_batch.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace velkani::pq {

namespace {

// SHA3-256 and SHAKE256 both absorb 136 bytes per permutation.
constexpr size_t kRate = 136;

size_t lengthOf(const HashJob& job)
{
    return job.parts[0].size() + job.parts[1].size();
}

// Bytes [from, from + n) of the concatenated parts into dst.
void gather(const HashJob& job, size_t from, uint8_t* dst, size_t n)
{
    for (const Bytes part : job.parts) {
        if (from < part.size()) {
            const size_t take = std::min(n, part.size() - from);
            std::memcpy(dst, part.data() + from, take);
            dst += take;
            n -= take;
            from = 0;
        } else {
            from -= part.size();
        }
    }
}

void oneByOne(std::span<const HashJob> jobs)
{
    for (const HashJob& job : jobs) {
        if (job.kind == HashKind::Sha3_256)
            sha3_256(job.out, { job.parts[0], job.parts[1] });
        else
            shake256(job.out, job.outLength, { job.parts[0], job.parts[1] });
    }
}

} // namespace

void hashInStep(std::span<const HashJob> jobs)
{
    if (jobs.size() > kXofLanes)
        throw std::invalid_argument("too many hash jobs");
    if (!useAvx2()) {
        oneByOne(jobs);
        return;
    }
    // Lane l absorbs its padded input in blocks[l] permutations and takes its
    // output after the last of them; lanes that are done idle along.
    alignas(32) uint64_t state[25 * kXofLanes] = {};
    size_t blocks[kXofLanes] = {};
    size_t most = 0;
    for (size_t l = 0; l < jobs.size(); ++l) {
        blocks[l] = lengthOf(jobs[l]) / kRate + 1;
        most = std::max(most, blocks[l]);
    }
    alignas(8) uint8_t block[kRate];
    for (size_t b = 0; b < most; ++b) {
        for (size_t l = 0; l < jobs.size(); ++l) {
            if (b >= blocks[l])
                continue;
            const size_t start = b * kRate, length = lengthOf(jobs[l]);
            std::memset(block, 0, kRate);
            gather(jobs[l], start, block, std::min(kRate, length - start));
            if (b + 1 == blocks[l]) {
                block[length - start] ^= jobs[l].kind == HashKind::Sha3_256 ? 0x06 : 0x1F;
                block[kRate - 1] ^= 0x80;
            }
            // Only x86 runs this, so words are in Keccak's byte order.
            for (size_t w = 0; w < kRate / 8; ++w) {
                uint64_t word;
                std::memcpy(&word, block + 8 * w, 8);
                state[4 * w + l] ^= word;
            }
        }
        keccakF1600x4(state);
        for (size_t l = 0; l < jobs.size(); ++l) {
            if (b + 1 != blocks[l])
                continue;
            for (size_t i = 0; i < jobs[l].outLength; ++i)
                jobs[l].out[i] = static_cast<uint8_t>(state[4 * (i / 8) + l] >> (8 * (i % 8)));
        }
    }
    secureZero(block, sizeof block);
    secureZero(state, sizeof state);
}

} // namespace velkani::pq
