/*
 * Writes an index as JSON text and tests names against the store's own name cleaning.
 */
#include "app/state/calls/call_indexes.h"

#include "app/data/velkani_storage.h"

namespace velkani {

QString indexText(const std::map<QString, Json>& index)
{
    Json out = Json::object();
    for (const auto& [key, value] : index)
        out[key.toStdString()] = value;
    return qstr(out.dump());
}

bool plainIndexName(const QString& name)
{
    // A name that `_safeName` would change is refused, not corrected.
    return !name.isEmpty() && !name.startsWith(u'.') && VelkaniStorage::_safeName(name) == name;
}

} // namespace velkani
