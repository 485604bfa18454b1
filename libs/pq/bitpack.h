#pragma once

// Packing of fixed-width unsigned values into bytes, least significant bit
// first, as both standards define their byte encodings. Values go in groups
// whose bits fill whole bytes (at most eight values); within a group every
// shift and byte position is fixed at compile time, so a group is a few
// shifts and stores in registers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <utility>

namespace velkani::pq {

namespace bitpack {

// The smallest run of `Bits`-bit values that ends on a byte boundary.
template <int Bits> inline constexpr int kGroupValues = 8 / std::gcd(Bits, 8);
template <int Bits> inline constexpr int kGroupBytes = Bits* kGroupValues<Bits> / 8;

// Value J of a group joins the `Held` bits (fewer than eight) not yet
// written; the whole bytes among them go out.
template <int Bits, int J, int Held> inline void packValue(const uint32_t* values, uint64_t acc, uint8_t* out)
{
    if constexpr (J < kGroupValues<Bits>) {
        acc |= static_cast<uint64_t>(values[J]) << Held;
        constexpr int bytes = (Held + Bits) / 8;
        for (int b = 0; b < bytes; ++b)
            out[b] = static_cast<uint8_t>(acc >> (8 * b));
        packValue<Bits, J + 1, (Held + Bits) % 8>(values, acc >> (8 * bytes), out + bytes);
    }
}

// Value J takes the `Held` bits left from earlier bytes and as many more
// bytes as it needs.
template <int Bits, int J, int Held> inline void unpackValue(const uint8_t* in, uint64_t acc, uint32_t* values)
{
    if constexpr (J < kGroupValues<Bits>) {
        constexpr int bytes = Held >= Bits ? 0 : (Bits - Held + 7) / 8;
        for (int b = 0; b < bytes; ++b)
            acc |= static_cast<uint64_t>(in[b]) << (Held + 8 * b);
        values[J] = static_cast<uint32_t>(acc) & ((static_cast<uint32_t>(1) << Bits) - 1);
        unpackValue<Bits, J + 1, Held + 8 * bytes - Bits>(in + bytes, acc >> Bits, values);
    }
}

template <int Bits> void pack(const uint32_t* values, size_t count, uint8_t* out)
{
    for (size_t i = 0; i < count; i += kGroupValues<Bits>, out += kGroupBytes<Bits>)
        packValue<Bits, 0, 0>(values + i, 0, out);
}

template <int Bits> void unpack(const uint8_t* in, size_t count, uint32_t* values)
{
    for (size_t i = 0; i < count; i += kGroupValues<Bits>, in += kGroupBytes<Bits>)
        unpackValue<Bits, 0, 0>(in, 0, values + i);
}

inline constexpr int kMaxBits = 24;

struct Codec {
    void (*pack)(const uint32_t*, size_t, uint8_t*);
    void (*unpack)(const uint8_t*, size_t, uint32_t*);
};

template <int... B> constexpr std::array<Codec, sizeof...(B)> codecs(std::integer_sequence<int, B...>)
{
    return { Codec { pack<B + 1>, unpack<B + 1> }... };
}

// Entry `bits - 1` packs and unpacks `bits`-bit values.
inline constexpr auto kCodecs = codecs(std::make_integer_sequence<int, kMaxBits>());

} // namespace bitpack

// `count` values of `bits` bits (1 to 24), count a multiple of eight.
inline void packBits(const uint32_t* values, size_t count, int bits, uint8_t* out)
{
    bitpack::kCodecs[bits - 1].pack(values, count, out);
}

inline void unpackBits(const uint8_t* in, size_t count, int bits, uint32_t* values)
{
    bitpack::kCodecs[bits - 1].unpack(in, count, values);
}

} // namespace velkani::pq
