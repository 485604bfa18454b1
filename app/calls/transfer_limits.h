#pragma once

// The bounds and waits of an archive transfer between two devices.

#include <QtGlobal>

#include <chrono>

namespace velkani::transfer_limits {

using namespace std::chrono_literals;

// One binary message on the channel; the sender holds one at a time.
inline constexpr qint64 kSlice = 32'768;
// Listeners hear of progress once per this many slices, not per slice.
inline constexpr qint64 kSlicesPerNotice = 8;
// The sender waits while the channel holds more than this to send, so
// memory stays bounded however slow the link.
inline constexpr quint64 kBufferedHigh = 1'048'576;
// How often a full channel is asked again, and how many asks one slice may
// wait (about a minute) before the transfer counts as stalled.
inline constexpr auto kBufferPoll = 25ms;
inline constexpr int kBufferPollsPerSlice = 2'400;
// A finished or failed side leaves its channel open until the other side
// closes it, for at most this many polls (five seconds): closing it at once
// could drop the last message still on its way, the receiver's verdict
// above all.
inline constexpr int kLingerPolls = 200;
// A sender whose channel closes after the trailer waits this long for the
// receiver's verdict: it was sent before the close, but the two reach this
// side by different ways and the close may come first.
inline constexpr auto kVerdictAfterClose = 2s;
// The data channel must open within this after the offer.
inline constexpr auto kChannelOpen = 45s;
// The receiver's verdict after the trailer (it hashes nothing more then,
// but a large archive may still be in flight).
inline constexpr auto kVerdict = 1'800s;
// The whole reception, from the start to a verified file.
inline constexpr auto kReception = 7'200s;

} // namespace velkani::transfer_limits
