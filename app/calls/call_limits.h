#pragma once

// The bounds and waits of the one-to-one call engine.

#include <chrono>
#include <cstddef>

#include <QtGlobal>

namespace velkani::call_limits {

using namespace std::chrono_literals;

// How long an outgoing call rings before it ends unanswered.
inline constexpr auto kOutgoingNoAnswer = 45s;
// The same once the callee said it is answering.
inline constexpr auto kAcceptingNoAnswer = 30s;
// The longest and the shortest incoming ring; an old offer rings shorter.
inline constexpr qint64 kIncomingRingS = 45;
inline constexpr qint64 kIncomingMinRingS = 10;
// An offer older than this never rings.
inline constexpr qint64 kStaleOfferS = 60;
// How long an ended call stays on screen.
inline constexpr auto kEndedDisplay = 2200ms;
// From the answer to a connected peer connection.
inline constexpr auto kConnect = 30s;
// Local candidates gathered within this span leave together.
inline constexpr auto kIceBatch = 250ms;
// The caller looks for inbound audio this often, this many times.
inline constexpr auto kInboundAudioPoll = 1s;
inline constexpr int kInboundAudioPolls = 30;
// A screen share looks for its first encoded frame this often, this many
// times, before it stops itself.
inline constexpr auto kScreenFramePoll = 1s;
inline constexpr int kScreenFramePolls = 30;
// A consent to be recorded that the peer's recorder does not act on within
// this lapses with a note.
inline constexpr auto kRecordingConsent = 20s;
// A dropped connection that is not back within this ends the call.
inline constexpr auto kReconnect = 20s;
// A disconnected call waits this long before it asks for an ICE restart; the
// callee then asks again this often, and an unanswered restart offer is
// repeated this often.
inline constexpr auto kIceKickDisconnected = 2s;
inline constexpr auto kIceKickRepeat = 6s;
inline constexpr auto kRestartRetry = 6s;
// The longest wait for fresh ICE servers at a restart.
inline constexpr auto kIceConfigRefresh = 4s;
// Call ids remembered as over, so that a late offer for one never rings.
inline constexpr std::size_t kOverIds = 64;
// Candidates parked for calls whose offer has not arrived yet.
inline constexpr std::size_t kParkedCalls = 8;
inline constexpr std::size_t kParkedCandidates = 64;
inline constexpr qint64 kParkedMs = 60'000;

} // namespace velkani::call_limits
