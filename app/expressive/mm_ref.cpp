/*
 * Converts a reference to a pack's template and face into a small JSON object or its text, and
 * back. Decoding text ends in fromWire, so both ways of reading apply the same name rule.
 */
#include "app/expressive/mm_ref.h"

#include "app/expressive/mm_names.h"
#include "app/models/json_read.h"
#include "app/util/json_parse.h"

namespace velkani {
namespace {

// A missing part and one that breaks the id rule give the same empty result.
std::optional<QString> partOf(const Json& value, const char* key)
{
    std::optional<QString> part = jsonread::text(jsonread::member(value, key));
    if (!part || !mmIdOk(*part))
        return std::nullopt;
    return part;
}

} // namespace

Json MmRef::toWire() const
{
    return Json { { "p", pack }, { "t", tmpl }, { "i", face } };
}

QString MmRef::encode() const
{
    return QString::fromStdString(toWire().dump());
}

std::optional<MmRef> MmRef::fromWire(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    std::optional<QString> pack = partOf(value, "p");
    std::optional<QString> tmpl = partOf(value, "t");
    std::optional<QString> face = partOf(value, "i");
    // The three parts stand or fall together; other members of the object are ignored.
    if (!pack || !tmpl || !face)
        return std::nullopt;
    return MmRef { *pack, *tmpl, *face };
}

std::optional<MmRef> MmRef::decode(const QString& text)
{
    const Json parsed = parseJson(text);
    // Text that is not JSON shows up as a discarded value, not as an exception.
    if (parsed.is_discarded())
        return std::nullopt;
    return fromWire(parsed);
}

} // namespace velkani
