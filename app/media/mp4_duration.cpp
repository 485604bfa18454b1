#include "app/media/mp4_duration.h"

#include <QtEndian>

#include <algorithm>

#include <cstdint>
#include <limits>

namespace velkani {

namespace {

struct Box {
    char type[4];
    qsizetype payload;
    qsizetype end;

    bool is(const char (&name)[5]) const
    {
        return type[0] == name[0] && type[1] == name[1] && type[2] == name[2] && type[3] == name[3];
    }
};

std::uint32_t u32(QByteArrayView bytes, qsizetype at)
{
    return qFromBigEndian<std::uint32_t>(bytes.data() + at);
}

std::uint64_t u64(QByteArrayView bytes, qsizetype at)
{
    return qFromBigEndian<std::uint64_t>(bytes.data() + at);
}

// Walks the boxes lying one after another in [start, end), calling `visit`
// with each until it answers true (the box found) or a box does not fit.
template <typename Visit> std::optional<Box> _boxes(QByteArrayView bytes, qsizetype start, qsizetype end, Visit visit)
{
    while (end - start >= 8) {
        std::uint64_t size = u32(bytes, start);
        qsizetype header = 8;
        if (size == 1) {
            if (end - start < 16)
                break;
            header = 16;
            size = u64(bytes, start + 8);
        } else if (size == 0) {
            size = std::uint64_t(end - start);
        }
        // Compared as sizes, so a 64-bit size past the range cannot wrap.
        if (size < std::uint64_t(header) || size > std::uint64_t(end - start))
            break;
        Box box;
        std::copy_n(bytes.data() + start + 4, 4, box.type);
        box.payload = start + header;
        box.end = start + qsizetype(size);
        if (visit(box))
            return box;
        start = box.end;
    }
    return std::nullopt;
}

std::optional<Box> _child(QByteArrayView bytes, qsizetype start, qsizetype end, const char (&type)[5])
{
    return _boxes(bytes, start, end, [&](const Box& box) { return box.is(type); });
}

// The duration of a movie or media header ("mvhd", "mdhd"): both keep the
// timescale and duration at the same places for each version.
std::optional<std::chrono::microseconds> _fromHeader(QByteArrayView bytes, const Box& box)
{
    const qsizetype p = box.payload;
    const qsizetype e = box.end;
    if (e - p < 4)
        return std::nullopt;
    std::uint64_t timescale = 0;
    std::uint64_t duration = 0;
    if (bytes[p] == 1) {
        if (e - p < 32)
            return std::nullopt;
        timescale = u32(bytes, p + 20);
        duration = u64(bytes, p + 24);
        if (duration == std::numeric_limits<std::uint64_t>::max())
            return std::nullopt;
    } else {
        if (e - p < 20)
            return std::nullopt;
        timescale = u32(bytes, p + 12);
        duration = u32(bytes, p + 16);
        if (duration == std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    if (timescale == 0 || duration == 0)
        return std::nullopt;
    // Split so that nothing overflows: the remainder is below the 32-bit
    // timescale, so a million times it fits; the whole part is checked.
    using Rep = std::chrono::microseconds::rep;
    constexpr std::uint64_t kMicros = 1'000'000;
    const std::uint64_t whole = duration / timescale;
    const std::uint64_t part = duration % timescale * kMicros / timescale;
    if (whole > (std::uint64_t(std::numeric_limits<Rep>::max()) - part) / kMicros)
        return std::nullopt;
    const std::uint64_t micros = whole * kMicros + part;
    return std::chrono::microseconds(Rep(micros));
}

} // namespace

std::optional<std::chrono::microseconds> mp4Duration(QByteArrayView bytes)
{
    const std::optional<Box> moov = _child(bytes, 0, bytes.size(), "moov");
    if (!moov)
        return std::nullopt;
    if (const std::optional<Box> mvhd = _child(bytes, moov->payload, moov->end, "mvhd")) {
        if (const auto duration = _fromHeader(bytes, *mvhd))
            return duration;
    }
    const std::optional<Box> trak = _child(bytes, moov->payload, moov->end, "trak");
    const std::optional<Box> mdia = trak ? _child(bytes, trak->payload, trak->end, "mdia") : std::nullopt;
    const std::optional<Box> mdhd = mdia ? _child(bytes, mdia->payload, mdia->end, "mdhd") : std::nullopt;
    return mdhd ? _fromHeader(bytes, *mdhd) : std::nullopt;
}

} // namespace velkani
