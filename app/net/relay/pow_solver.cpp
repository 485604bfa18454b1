/*
 * Fetches a proof-of-work challenge and searches for a number that, joined to it, gives a SHA-256
 * digest with enough leading zero bits. The fetch is repeated after passing failures, the
 * challenge is checked, and the search then runs on a worker so the calling thread stays free. The
 * result holds the challenge, its signature and the number found. A refused, malformed, too hard
 * or unsolved challenge gives no proof instead of an exception, and the reason goes to the log
 * hook.
 */
#include "app/net/relay/pow_solver.h"

#include "app/crypto/primitives/digest.h"
#include "app/net/relay/proto_client.h"
#include "app/util/clock.h"
#include "app/util/json_parse.h"
#include "app/util/worker.h"

#include <QElapsedTimer>

namespace velkani {
namespace {

// A function-local static is built on first use, so a hook can be set even while other globals are
// still being initialised. The reference lets setLogHook replace it in place.
PowSolver::LogHook& logHook()
{
    static PowSolver::LogHook hook;
    return hook;
}

void logStep(const QString& action, const Json& data)
{
    const PowSolver::LogHook& hook = logHook();
    if (!hook)
        return;
    try {
        hook(action, data);
    } catch (...) {
        // A failing log hook must not stop the proof.
    }
}

// The fetched challenge, or none after a try that failed in a way worth retrying.
struct Fetched {
    // At most one of the two fields is set; with both empty, fetchAndSolve tries again.
    std::optional<Json> challenge;
    std::optional<int> refusedStatus;
};

QCoro::Task<Fetched> fetchOnce(QUrl url, ProtoClient& client)
{
    HttpRequest request;
    request.url = url;
    request.timeout = pow_limits::kFetch;
    Fetched out;
    try {
        HttpResponse response = co_await client.send(std::move(request));
        if (response.status() != 200) {
            out.refusedStatus = response.status();
            co_return out;
        }
        const QByteArray body = co_await response.readAll(pow_limits::kFetch);
        Json parsed = parseJsonOrThrow(body);
        // Valid JSON that is not an object leaves both fields empty, so it is retried like a
        // network failure.
        if (parsed.is_object())
            out.challenge = std::move(parsed);
    } catch (const std::exception&) {
        // Network failure, time-out or unreadable body: retried.
    }
    co_return out;
}

} // namespace

void PowSolver::setLogHook(LogHook hook)
{
    logHook() = std::move(hook);
}

// Counts from the most significant bit of the first byte. A digest starting 00 00 1f gives 8 + 8 +
// 3 = 19, and one of zeros throughout gives 256.
int leadingZeroBits(const std::array<std::uint8_t, 32>& digest)
{
    int bits = 0;
    for (const std::uint8_t byte : digest) {
        if (byte == 0) {
            bits += 8;
            continue;
        }
        // Ends without a bound of its own because the byte is known not to be zero here.
        for (int mask = 0x80; (byte & mask) == 0; mask >>= 1)
            ++bits;
        break;
    }
    return bits;
}

std::optional<PowOutput> solvePowChallenge(const PowInput& input)
{
    if (input.bits < 0 || input.bits > pow_limits::kMaxBits)
        return std::nullopt;
    // A `maxTries` of 0 means a limit derived from the difficulty. A hit takes 2^bits tries on
    // average, and this allows 16 times that: 16,777,216 tries for 20 bits.
    const quint64 maxTries = input.maxTries ? input.maxTries : (quint64(1) << (input.bits + 4));
    const std::string prefix = input.challenge.toStdString() + '.';
    std::string candidate;
    // Room for the longest 64-bit number, 20 digits, so the loop does not reallocate.
    candidate.reserve(prefix.size() + 20);
    QElapsedTimer watch;
    watch.start();
    for (quint64 i = 0; i < maxTries; ++i) {
        // The clock is read once in 4096 tries, first at i = 4095, to keep its cost out of the
        // hashing. A search may thus run slightly past its limit.
        if ((i & 0xfff) == 0xfff && watch.elapsed() > input.timeLimit.count())
            return std::nullopt;
        candidate.assign(prefix);
        candidate += std::to_string(i);
        const auto digest = sha256(ByteView(reinterpret_cast<const std::uint8_t*>(candidate.data()), candidate.size()));
        // More zero bits than asked for are accepted too. The number is sent as decimal text,
        // exactly as it was hashed.
        if (leadingZeroBits(digest) >= input.bits)
            return PowOutput { QString::number(i), i + 1 };
    }
    return std::nullopt;
}

// `client` is held by reference across the suspensions, so it must outlive the task.
QCoro::Task<std::optional<Json>> PowSolver::fetchAndSolve(QUrl baseUrl, ProtoClient& client, QString path)
{
    const QUrl url(baseUrl.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment) + path);
    std::optional<Json> challenge;
    for (int attempt = 1; attempt <= pow_limits::kTries && !challenge; ++attempt) {
        Fetched fetched = co_await fetchOnce(url, client);
        // A status other than 200 counts as the server's decision and ends the attempts at once.
        if (fetched.refusedStatus) {
            logStep(QStringLiteral("skip"),
                Json { { "why", "http_" + std::to_string(*fetched.refusedStatus) }, { "try", attempt } });
            co_return std::nullopt;
        }
        if (fetched.challenge) {
            challenge = std::move(fetched.challenge);
            break;
        }
        logStep(QStringLiteral("retry"), Json { { "why", "fetch_fail" }, { "try", attempt } });
        // No pause follows the last try, so the table needs one entry fewer than there are tries.
        if (attempt < pow_limits::kTries)
            co_await delayFor(pow_limits::kRetryPauses[attempt - 1]);
    }
    if (!challenge) {
        logStep(QStringLiteral("skip"), Json { { "why", "fetch_fail_final" } });
        co_return std::nullopt;
    }
    const Json& c = *challenge;
    // A missing "bits" counts as 0 and ends below as "disabled", not as "bad_bits".
    const Json bitsValue = c.contains("bits") ? c["bits"] : Json(0);
    // A malformed "bits" is no proof, like any other failure: the caller
    // goes on without one instead of failing.
    if (!bitsValue.is_number()) {
        logStep(QStringLiteral("skip"), Json { { "why", "bad_bits" } });
        co_return std::nullopt;
    }
    const double rawBits = bitsValue.get<double>();
    if (rawBits < 1 || !c.contains("challenge") || !c["challenge"].is_string() || !c.contains("sig")
        || !c["sig"].is_string()) {
        logStep(QStringLiteral("skip"), Json { { "why", "disabled" } });
        co_return std::nullopt;
    }
    if (rawBits > pow_limits::kMaxBits) {
        logStep(QStringLiteral("skip"), Json { { "why", "too_hard" }, { "bits", rawBits } });
        co_return std::nullopt;
    }
    // The cast comes after both range checks, so the value is known to fit. A fraction is cut off:
    // 18.7 asks for 18 bits.
    PowInput input { qstr(c["challenge"].get<std::string>()), int(rawBits) };
    const QString sig = qstr(c["sig"].get<std::string>());
    QElapsedTimer watch;
    watch.start();
    std::optional<PowOutput> solved;
    try {
        // The input is captured by copy, so the worker does not depend on this coroutine's
        // variables.
        auto search = runOnWorker([input] { return solvePowChallenge(input); });
        solved = co_await std::move(search);
    } catch (const std::exception&) {
        solved.reset();
    }
    if (!solved) {
        logStep(QStringLiteral("skip"), Json { { "why", "gave_up" }, { "bits", input.bits } });
        co_return std::nullopt;
    }
    logStep(QStringLiteral("solved"),
        Json { { "bits", input.bits }, { "ms", watch.elapsed() }, { "tries", solved->tries } });
    // "sig" goes back just as it came; nothing here verifies it.
    Json solution { { "challenge", input.challenge }, { "sig", sig }, { "nonce", solved->nonce } };
    co_return solution;
}

} // namespace velkani
