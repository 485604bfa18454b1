#pragma once

// Bounds of the session protocols: how much work and memory one message from
// a peer can cause. Each value is part of what peers expect of each other, so
// changing one changes which messages are accepted.

#include <cstddef>

namespace velkani {

// Message keys one received header may make the ratchet skip. A larger gap
// is refused ("too many skipped messages"), so a forged counter cannot make
// the receiver derive keys without end; a gap of exactly this many is taken.
inline constexpr long long kMaxSkipPerStep = 1000;

// Skipped message keys one ratchet keeps in total; beyond it the oldest are
// dropped. Bounds the size of a stored session and the copy each decryption
// makes of it.
inline constexpr std::size_t kMaxSkippedKeys = 2000;

// Nesting depth of objects and arrays the compact packing reads or writes.
// The reader is recursive: without a bound a short packed text of nested
// tags exhausts the stack. Deeper content is carried in the plain form.
inline constexpr int kWirePackMaxDepth = 64;

// The longest message preview, in UTF-16 code units, sealed for the
// recipient's notifications.
inline constexpr int kPreviewMaxUnits = 120;

} // namespace velkani
