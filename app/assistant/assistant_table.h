#pragma once

// The offline assistant's built-in answers, in their fixed order. Answers
// write the web origin as "$kWebOrigin"; the assistant fills it in.

#include <utility>
#include <vector>

namespace velkani {

struct AssistantEntry {
    const char* id; // snake case, unique
    // Lower-case ASCII words or phrases (single blanks), each with its weight.
    std::vector<std::pair<const char*, int>> keywords;
    const char* answer; // UTF-8
};

const std::vector<AssistantEntry>& assistantTable();

} // namespace velkani
