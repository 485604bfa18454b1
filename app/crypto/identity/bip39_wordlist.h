#pragma once

// The 2048 words of the BIP39 English list in index order, generated into
// the build from the system's copy of the list.

#include <array>

namespace velkani {

extern const std::array<const char*, 2048> kBip39English;

} // namespace velkani
