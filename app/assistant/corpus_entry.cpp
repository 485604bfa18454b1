/*
 * Reads overlay answers from JSON, checking only their shape: whether an id is known or a base
 * hash fits is decided later, in VelkaniAssistant::applyOverlay().
 */
#include "app/assistant/corpus_entry.h"

namespace velkani {

std::optional<CorpusEntry> CorpusEntry::fromJson(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto answer = value.find("answer");
    const auto base = value.find("base");
    if (answer == value.end() || !answer->is_string() || base == value.end() || !base->is_string()
        || base->get_ref<const std::string&>().empty())
        return std::nullopt;
    return CorpusEntry { answer->get<QString>(), base->get<QString>() };
}

std::map<QString, CorpusEntry> CorpusEntry::mapFromJson(const Json& value)
{
    std::map<QString, CorpusEntry> entries;
    if (!value.is_object())
        return entries;
    for (const auto& [id, item] : value.items()) {
        // A malformed member is left out on its own, so one bad entry does not cost the others.
        if (auto entry = fromJson(item))
            entries.emplace(qstr(id), std::move(*entry));
    }
    return entries;
}

} // namespace velkani
