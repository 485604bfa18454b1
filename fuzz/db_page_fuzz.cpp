// Database pages as read from disk, from arbitrary bytes under a fixed key:
// four bytes of page number, two bytes choosing a byte to damage, then the
// page (zero-filled to the page size). Arbitrary bytes never verify and
// leave the output untouched, in place or not. The same bytes taken as a
// page SQLite wrote encrypt and decrypt back to it; any damaged byte, or a
// different page number, fails the tag, except page 1's salt, which the
// tag does not cover because the keys already depend on it.

#include "libs/dbcipher/page_codec.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace velkani::dbcipher;
using Page = std::array<unsigned char, kPageSize>;

PageCodec& codec()
{
    static PageCodec* c = [] {
        const KeySource key
            = KeySource::fromPragmaValue("x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'");
        std::array<unsigned char, kSaltSize> salt {};
        salt.fill(0x5a);
        auto keys = std::make_unique<PageKeys>();
        if (!key.derive(salt, *keys))
            std::abort();
        return PageCodec::create(std::move(keys)).release();
    }();
    if (!c)
        std::abort();
    return *c;
}

void expect(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    std::uint32_t pgno = 0;
    std::memcpy(&pgno, data, 4);
    const size_t damageAt = (size_t(data[4]) | size_t(data[5]) << 8) % kPageSize;
    Page page {};
    std::memcpy(page.data(), data + 6, std::min(size - 6, page.size()));

    // Arbitrary bytes as a page from disk.
    Page out;
    out.fill(0xA5);
    Page sentinel = out;
    expect(codec().decrypt(pgno, page.data(), out.data()) == PageResult::BadTag);
    expect(out == sentinel);
    Page inPlace = page;
    expect(codec().decrypt(pgno, inPlace.data(), inPlace.data()) == PageResult::BadTag);
    expect(inPlace == page);

    // The same bytes as a page SQLite wrote.
    Page sealed;
    expect(codec().encrypt(pgno, page.data(), sealed.data()) == PageResult::Ok);
    Page opened;
    expect(codec().decrypt(pgno, sealed.data(), opened.data()) == PageResult::Ok);
    Page expected = page;
    std::memset(expected.data() + kContentSize, 0, kReserveSize);
    if (pgno == 1)
        std::memcpy(expected.data(), "SQLite format 3", kSaltSize);
    expect(opened == expected);

    Page moved;
    expect(codec().decrypt(pgno + 1, sealed.data(), moved.data()) == PageResult::BadTag);

    Page damaged = sealed;
    damaged[damageAt] ^= 0x01;
    const PageResult result = codec().decrypt(pgno, damaged.data(), damaged.data());
    if (pgno == 1 && damageAt < size_t(kSaltSize))
        expect(result == PageResult::Ok && damaged == expected);
    else
        expect(result == PageResult::BadTag);
    return 0;
}
