#pragma once

// Reading a method call's map arguments, shared by the host's channels.

#include "channels/encodable_value.h"

#include <QString>
#include <QStringView>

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

} // namespace velkani::host
