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
// Pauses (about 2 s) the other side is given to take the last frames and
// close first, before this side's close resets the channel.
inline constexpr int kCloseGracePauses = 100;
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

// A frame on the local network: a 4-byte length L, then the sealed frame of
// L bytes, the smallest an empty payload and the largest 4 MiB, so a broken
// or hostile length cannot make the receiver buffer without bound.
// Bytes of fresh key material in every code: the salt of its keys.
inline constexpr qsizetype kLanKeyMaterialSize = 16;
inline constexpr qint64 kLanFrameMin = kSealedOverhead;
inline constexpr qint64 kLanFrameMax = 4'194'304;
inline constexpr qint64 kLanPayloadMax = kLanFrameMax - kSealedOverhead;
// How long each side of a local connection waits for the other's handshake,
// how long a scanner tries one address, and how long a code is shown before
// the listener gives up.
inline constexpr std::chrono::seconds kLanHandshakeLimit { 15 };
inline constexpr std::chrono::seconds kLanConnectLimit { 6 };
inline constexpr std::chrono::seconds kLanAcceptLimit { 300 };
// Handshakes a listener runs at once; more connections are closed at once,
// so a flood on the local network cannot pile up sockets.
inline constexpr int kLanPendingHandshakes = 4;

} // namespace velkani::sync_limits
