#include "app/state/wire/wire_json.h"
#include "app/util/json_parse.h"

namespace velkani {

QByteArray encodeWire(const Json& value)
{
    return QByteArray::fromStdString(value.dump());
}

std::optional<Json> decodeWire(const QByteArray& bytes)
{
    // The parser refuses ill-formed UTF-8 inside texts as well as bad JSON.
    Json parsed = parseJson(bytes);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

} // namespace velkani
