#pragma once

// Proof of work for relay admission: fetches a challenge {"challenge",
// "bits", "sig"} and finds a nonce such that SHA-256 of challenge "." nonce
// starts with `bits` zero bits. The search runs on the worker pool. Any
// failure, a challenge above the cap included, gives no proof.

#include "app/util/json.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace velkani {

class ProtoClient;

namespace pow_limits {
using namespace std::chrono_literals;
// The hardest challenge solved: about 2^28 hashes expected, tens of seconds.
inline constexpr int kMaxBits = 28;
// The search gives up after this long, or after 2^(bits + 4) candidates
// (a miss is then about a one-in-nine-million chance).
inline constexpr auto kSolveLimit = 180s;
// One fetch of the challenge, and the pauses after the first two failed tries.
inline constexpr auto kFetch = 8s;
inline constexpr std::chrono::milliseconds kRetryPauses[] = { 400ms, 800ms };
inline constexpr int kTries = 3;
} // namespace pow_limits

struct PowInput {
    QString challenge;
    int bits = 0;
    quint64 maxTries = 0; // 0: 2^(bits + 4)
    std::chrono::milliseconds timeLimit = pow_limits::kSolveLimit;
};

struct PowOutput {
    QString nonce; // decimal text
    quint64 tries = 0;
};

// The pure search; none when it gave up.
std::optional<PowOutput> solvePowChallenge(const PowInput& input);
int leadingZeroBits(const std::array<std::uint8_t, 32>& digest);

class PowSolver {
public:
    // {"challenge", "sig", "nonce"}, or none when no proof is required or
    // none could be had.
    static QCoro::Task<std::optional<Json>> fetchAndSolve(
        QUrl baseUrl, ProtoClient& client, QString path = QStringLiteral("/api/pow"));

    // Hears every step (action, data) from now on; its exceptions are
    // ignored. None by default.
    using LogHook = std::function<void(const QString&, const Json&)>;
    static void setLogHook(LogHook hook);
};

} // namespace velkani
