/*
 * Typed lookups in a JSON object, built to be chained: member() finds a value, and each reader
 * takes that pointer and turns null into its own empty result, so callers need no check in
 * between.
 */
#include "app/models/json_read.h"

#include "app/util/json_int.h"

namespace velkani::jsonread {

const Json* member(const Json& map, const char* key)
{
    if (!map.is_object())
        return nullptr;
    const auto it = map.find(key);
    // Points into `map` itself, so the result must not outlive it. A member holding JSON null
    // still gives a non-null pointer, which lets callers tell null from missing.
    return it == map.end() ? nullptr : &*it;
}

std::optional<qint64> number(const Json* value)
{
    if (!value)
        return std::nullopt;
    return jsonInteger(*value, { .reals = JsonReals::Truncated, .outside = JsonOutOfBounds::Clamped });
}

std::optional<qint64> integer(const Json* value)
{
    if (!value)
        return std::nullopt;
    return jsonInteger(*value, { .outside = JsonOutOfBounds::Clamped });
}

std::optional<QString> text(const Json* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return qstr(value->get_ref<const std::string&>());
}

std::optional<QString> textAt(const Json& map, const char* key)
{
    return text(member(map, key));
}

bool isTrue(const Json* value)
{
    return value && value->is_boolean() && value->get<bool>();
}

QString textForm(const Json* value)
{
    if (!value || value->is_null())
        return QString();
    if (value->is_string())
        return qstr(value->get_ref<const std::string&>());
    return qstr(value->dump());
}

} // namespace velkani::jsonread
