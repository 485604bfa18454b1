#pragma once

// Bounds of drawing reactions and faces: how much decoded image memory the
// pack cache and every image reader may take.

#include <QtGlobal>

namespace velkani::mm_limits {

// Unheld frame sets kept decoded after their last view leaves, so that
// scrolling back to a reaction does not decode it again.
inline constexpr int kCachedFrameSets = 8;
// Decoded bytes that unheld frame sets may take together (96 MiB): a pack's
// templates may be large, and eight of them at full size would hold far more
// memory than a chat needs to scroll smoothly. Held sets do not count
// against it and never leave.
inline constexpr qint64 kCachedFrameBytes = qint64(96) << 20;
// The most one image reader may allocate for one decoded image, in MiB:
// a 2048 by 2048 frame in 4 channels is 16 MiB.
inline constexpr int kReaderAllocationMiB = 32;

} // namespace velkani::mm_limits
