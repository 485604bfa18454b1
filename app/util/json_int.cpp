/*
 * Reads a bounded integer from a JSON value in two steps: each numeric type is first turned into a
 * qint64 or marked as lying beyond that range, then the rule's bounds and out-of-range policy are
 * applied once for all types.
 */
#include "app/util/json_int.h"

#include <cmath>
#include <cstdint>

namespace velkani {

std::optional<qint64> jsonInteger(const Json& value, const JsonIntRule& rule)
{
    enum class Side { Below, Within, Above };
    Side side = Side::Within;
    qint64 number = 0;
    switch (value.type()) {
    case Json::value_t::number_integer:
        number = value.get<qint64>();
        break;
    case Json::value_t::number_unsigned: {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            side = Side::Above;
        else
            number = static_cast<qint64>(u);
        break;
    }
    case Json::value_t::number_float: {
        if (rule.reals == JsonReals::Refused)
            return std::nullopt;
        // Truncation precedes the bounds check, so with a max of 2 a real 2.7 reads as 2 and is
        // accepted.
        const double d = std::trunc(value.get<double>());
        if (std::isnan(d))
            return std::nullopt;
        // -2^63 and 2^63 are exact doubles; the cast is defined only between them.
        if (d < -0x1p63)
            side = Side::Below;
        else if (d >= 0x1p63)
            side = Side::Above;
        else
            number = static_cast<qint64>(d);
        break;
    }
    default:
        return std::nullopt;
    }
    // A side set earlier must stand, because number is still 0 then and might pass the bounds.
    if (side == Side::Within && number < rule.min)
        side = Side::Below;
    else if (side == Side::Within && number > rule.max)
        side = Side::Above;
    if (side == Side::Within)
        return number;
    if (rule.outside == JsonOutOfBounds::Refused)
        return std::nullopt;
    // Infinities arrive here too, and clamp to the matching bound.
    return side == Side::Below ? rule.min : rule.max;
}

} // namespace velkani
