#pragma once

// One overlay answer of the assistant's corpus, {"answer", "base"}: `base`
// is the hash of the built-in answer it was written against.

#include "app/util/json.h"

#include <QString>

#include <map>
#include <optional>

namespace velkani {

struct CorpusEntry {
    QString answer;
    QString base;

    Json toJson() const { return Json { { "answer", answer }, { "base", base } }; }
    // None unless an object with a text "answer" and a non-empty text "base".
    static std::optional<CorpusEntry> fromJson(const Json& value);
    // Every member of an object that is a valid entry; empty for anything else.
    static std::map<QString, CorpusEntry> mapFromJson(const Json& value);
};

} // namespace velkani
