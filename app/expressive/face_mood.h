#pragma once

// MmFaceMood: the moods a face can show, in their fixed order. On the wire a
// mood is its lower-case name.

#include <QString>

#include <array>
#include <optional>

namespace velkani {

enum class MmFaceMood { neutral, happy, sad, angry, attitude };

inline constexpr std::array<MmFaceMood, 5> kAllFaceMoods { MmFaceMood::neutral, MmFaceMood::happy, MmFaceMood::sad,
    MmFaceMood::angry, MmFaceMood::attitude };

QString faceMoodName(MmFaceMood mood);
// The mood of exactly that name; none for any other text.
std::optional<MmFaceMood> faceMoodNamed(const QString& name);

} // namespace velkani
