/*
 * Checks UTF-8 one sequence at a time, from lead byte through continuation bytes to the finished
 * code point, and converts to QString only after the whole input has passed.
 */
#include "app/crypto/primitives/strict_utf8.h"

namespace velkani {

bool isStrictUtf8(ByteView bytes) noexcept
{
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t cp;
        // The smallest code point that needs this length. The bytes C0 AF give 0x2F, below 0x80,
        // and are refused as overlong.
        std::uint32_t min;
        if ((b & 0xE0) == 0xC0) {
            length = 2;
            cp = b & 0x1F;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            cp = b & 0x0F;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4;
            cp = b & 0x07;
            min = 0x10000;
        } else {
            return false;
        }
        // Keeps the reads below inside the input; i is less than n here, so the subtraction cannot
        // wrap.
        if (n - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const std::uint8_t c = bytes[i + k];
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // E2 82 AC builds up as 0x2, 0x82, 0x20AC and passes, while ED A0 80 gives 0xD800, a
        // surrogate, and is refused.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::optional<QString> decodeStrictUtf8(ByteView bytes)
{
    if (!isStrictUtf8(bytes))
        return std::nullopt;
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

} // namespace velkani
