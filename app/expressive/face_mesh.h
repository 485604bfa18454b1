#pragma once

// The fixed triangle mesh of a living face over its 95 rig points: 180
// triangles, three point numbers each, in drawing order.

#include <array>
#include <cstdint>

namespace velkani {

inline constexpr int kFaceMeshTriangles = 180;
extern const std::array<uint16_t, kFaceMeshTriangles * 3> kFaceMesh;

} // namespace velkani
