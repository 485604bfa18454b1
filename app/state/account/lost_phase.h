#pragma once

namespace velkani {

// How far the lost-device procedure has come on this device; it never goes back
// within one run.
enum class LostPhase { none, securing, erased };

} // namespace velkani
