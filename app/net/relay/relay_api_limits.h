#pragma once

// Time limits, retry counts and sizes of the relay REST client, in one place.
// Each limit bounds one request from its start until its whole answer is read.

#include <chrono>

namespace velkani::relay_api_limits {
using namespace std::chrono_literals;

inline constexpr auto kRegister = 12s; // each registration post
inline constexpr auto kLoginChallenge = 12s;
inline constexpr auto kLoginVerify = 20s;
inline constexpr auto kMe = 10s;
inline constexpr auto kDevices = 8s; // list, register, revoke
inline constexpr auto kKeys = 10s; // bundle fetch and post-quantum uploads
inline constexpr auto kBlob = 30s; // v1 upload and download
inline constexpr auto kBlobOpen = 20s; // v2 open
inline constexpr auto kBlobPart = 90s; // each v2 part upload and each ranged download request
inline constexpr auto kBlobComplete = 60s;
inline constexpr auto kRange = 60s; // each attempt of a one-range fetch
inline constexpr auto kPinLong = 15s; // PIN status, PIN set, lost cancel, account delete
inline constexpr auto kPin = 12s; // the other PIN, recovery, lost and notice requests
inline constexpr auto kShort = 8s; // recovery blob delete, erased, directory, region, provision, turn, corpus
inline constexpr auto kLostCheck = 10s;
inline constexpr auto kNotMe = 20s;
inline constexpr auto kProbe = 6s; // frontends and health
inline constexpr auto kBoard = 15s; // the support board's abuse-key fetch and its gate start and confirm
inline constexpr auto kBoardReport = 60s; // an abuse report with its evidence

// Attempts of one v2 part upload and of one ranged download request; the
// wait after failed attempt k is k times the step.
inline constexpr int kPartAttempts = 4;
inline constexpr auto kPartRetryStep = 2s;
// Attempts of one range fetch for playback, and its wait step.
inline constexpr int kRangeAttempts = 3;
inline constexpr auto kRangeRetryStep = 1s;
// Bytes asked for per ranged download request: five sealed 1 MiB chunks, so
// every request stays aligned to whole chunks.
inline constexpr long long kDownloadRange = 5LL * (1024 * 1024 + 16);

} // namespace velkani::relay_api_limits
