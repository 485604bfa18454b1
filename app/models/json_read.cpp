#include "app/models/json_read.h"

#include <cmath>
#include <limits>

namespace velkani::jsonread {

const Json* member(const Json& map, const char* key)
{
    if (!map.is_object())
        return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

std::optional<qint64> number(const Json* value)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<qint64>(u);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_number_float()) {
        // Reals beyond the 64-bit range saturate instead of overflowing the cast.
        const double d = std::trunc(value->get<double>());
        if (d >= 9.2233720368547758e18)
            return kMax;
        if (d <= -9.2233720368547758e18)
            return kMin;
        return static_cast<qint64>(d);
    }
    return std::nullopt;
}

std::optional<qint64> integer(const Json* value)
{
    if (!value || !value->is_number_integer())
        return std::nullopt;
    return number(value);
}

std::optional<QString> text(const Json* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return qstr(value->get_ref<const std::string&>());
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
