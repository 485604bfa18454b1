#include "app/data/pin_limiter.h"

#include "app/util/json.h"
#include "app/util/json_int.h"
#include "app/util/json_parse.h"

#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <limits>

namespace velkani {
namespace {

// Seconds of lockout after the 3rd, 4th, ... failure; the last entry holds
// for every later one.
constexpr std::array<qint64, 7> kLadder = { 1800, 3600, 7200, 14400, 28800, 57600, 86400 };

constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// A stored field as a non-negative integer, 0 when missing or no number.
// Values beyond the 64-bit range saturate instead of wrapping.
qint64 field(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return 0;
    return jsonInteger(*it, { .min = 0, .reals = JsonReals::Truncated, .outside = JsonOutOfBounds::Clamped })
        .value_or(0);
}

// Sum that saturates, for lockout ends read from a record that may hold any
// value.
qint64 plus(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? kMax : std::numeric_limits<qint64>::min();
    return sum;
}

} // namespace

PinLimiter PinLimiter::decode(const std::optional<QString>& text)
{
    PinLimiter limiter;
    if (!text || text->isEmpty())
        return limiter;
    const Json object = parseJson(*text);
    if (object.is_discarded() || !object.is_object())
        return limiter;
    limiter.m_n = field(object, "n");
    limiter.m_until = field(object, "until");
    limiter.m_seen = field(object, "seen");
    return limiter;
}

QString PinLimiter::encode() const
{
    Json record;
    record["n"] = m_n;
    record["until"] = m_until;
    record["seen"] = m_seen;
    return qstr(record.dump());
}

bool PinLimiter::observe(qint64 now)
{
    if (now < m_seen) {
        // The clock was set back: keep the time the lockout had left.
        const qint64 left = m_until - m_seen;
        m_until = left < 1 ? 0 : plus(now, left);
        m_seen = now;
        return true;
    }
    m_seen = now;
    return false;
}

void PinLimiter::fail(qint64 now)
{
    observe(now);
    m_n = plus(m_n, 1);
    const qint64 seconds = lockoutSecondsFor(m_n);
    if (seconds > 0) {
        m_until = plus(now, seconds * 1000);
        m_mono = monotonic() + seconds * 1000;
    }
    m_seen = now;
}

void PinLimiter::reset()
{
    m_n = 0;
    m_until = 0;
    m_mono = 0;
}

qint64 PinLimiter::remainingMs(qint64 now)
{
    observe(now);
    const qint64 wall = std::max<qint64>(0, plus(m_until, -now));
    const qint64 mono = std::max<qint64>(0, m_mono - monotonic());
    return std::max(wall, mono);
}

qint64 PinLimiter::lockoutSecondsFor(qint64 failures)
{
    if (failures <= 2)
        return 0;
    const qint64 index = std::min<qint64>(failures - 3, qint64(kLadder.size()) - 1);
    return kLadder[std::size_t(index)];
}

qint64 PinLimiter::monotonic()
{
    static const QElapsedTimer watch = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return watch.elapsed();
}

} // namespace velkani
