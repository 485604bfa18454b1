#pragma once

// Whether an optional text holds something: set and not empty.

#include <QString>

#include <optional>

namespace velkani {

inline bool hasText(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

} // namespace velkani
