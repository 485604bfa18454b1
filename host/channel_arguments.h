#pragma once

// Reading a method call's map arguments, shared by the host's channels.

#include "channels/encodable_value.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace velkani::host {

// The text under `key` in a map argument; empty when the argument is no map,
// the key is missing or its value is no text.
inline QString textArgument(const channels::EncodableValue& arguments, QStringView key)
{
    const channels::EncodableMap* map = arguments.map();
    const channels::EncodableValue* value = map ? map->find(key) : nullptr;
    const QString* text = value ? value->get<QString>() : nullptr;
    return text ? *text : QString();
}

// The integer under `key` in a map argument; none when the argument is no
// map, the key is missing or its value is no integer.
inline std::optional<std::int64_t> integerArgument(const channels::EncodableValue& arguments, QStringView key)
{
    const channels::EncodableMap* map = arguments.map();
    const channels::EncodableValue* value = map ? map->find(key) : nullptr;
    const std::int64_t* number = value ? value->get<std::int64_t>() : nullptr;
    return number ? std::optional(*number) : std::nullopt;
}

} // namespace velkani::host
