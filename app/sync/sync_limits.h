#pragma once

// The numbers that bound a device-sync run, its sealed frames and its link.

#include <QtGlobal>
#include <chrono>

namespace velkani::sync_limits {

// Bytes of a blob per binary frame: small enough to interleave both
// directions, large enough that framing costs little.
inline constexpr qint64 kChunkSize = 32'768;
// Bytes queued in the transport above which sending pauses, so that a slow
// connection holds at most about this much.
inline constexpr qint64 kBufferLimit = 1'048'576;
// Pause between polls of a full transport, and how many pauses (about 60 s)
// before the connection counts as stalled.
inline constexpr std::chrono::milliseconds kFlowPause { 20 };
inline constexpr int kFlowPauses = 3'001;
// Pauses (about 5 s) a closing channel is given to hand on what it holds
// and hear the other side take the close.
inline constexpr int kClosePauses = 250;
// The only blob held in memory is the manifest, refused above this length
// before any of its bytes are read.
inline constexpr qint64 kManifestLimit = 268'435'456;
// Longest wait for the other device's manifest, delta or count.
inline constexpr std::chrono::seconds kStageLimit { 7'200 };

// A sealed frame: a 12-byte nonce, the kind byte and a 16-byte tag around
// the payload.
inline constexpr qint64 kSealedOverhead = 29;

// Longest wait of the link for its data channel to open, and of a received
// signal for the peer connection to exist.
inline constexpr std::chrono::seconds kChannelLimit { 60 };
inline constexpr std::chrono::seconds kSignalReadyLimit { 30 };

} // namespace velkani::sync_limits
