#pragma once

// The "place_ok" events of chain members in short: "base <why>", "delta" or
// "unchanged".

#include "app/util/json.h"

#include <string>
#include <vector>

namespace velkani::test {

inline std::vector<std::string> placeOutcomes(const std::vector<std::string>& events)
{
    std::vector<std::string> out;
    for (const std::string& event : events) {
        const Json data = Json::parse(event);
        out.push_back(
            data["mode"] == "base" ? "base " + data["why"].get<std::string>() : data["mode"].get<std::string>());
    }
    return out;
}

} // namespace velkani::test
