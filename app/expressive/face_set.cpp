#include "app/expressive/face_set.h"

#include "app/expressive/image_bounds.h"
#include "app/util/json_parse.h"

namespace velkani {
namespace {

constexpr char kMagic[] = "VLKFS1\n";

} // namespace

std::optional<FaceSet> FaceSet::decode(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > kMaxBytes)
        return std::nullopt;
    if (bytes.startsWith(kMagic)) {
        const qsizetype start = qsizetype(sizeof(kMagic) - 1);
        const qsizetype end = bytes.indexOf('\n', start);
        const QByteArray line = bytes.mid(start, end < 0 ? -1 : end - start);
        Json header = parseJson(line);
        if (header.is_discarded() || !header.is_object())
            return std::nullopt;
        return FaceSet { std::move(header), false };
    }
    if (!imageWithin(bytes, kMaxSide))
        return std::nullopt;
    return FaceSet { Json::object(), true };
}

} // namespace velkani
