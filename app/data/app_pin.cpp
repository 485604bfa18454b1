/*
 * Encodes and checks the record of the app's unlock PIN, and picks how costly its hash is.
 * makeRecord draws a salt, derives a hash on the worker pool and writes both out through
 * encodeRecord; verify reads them back with decodeRecord, derives again from the typed digits with
 * the stored salt and count, and compares the two hashes. New PINs are held to six digits by
 * validate, while verify takes the length from the record, so older four-digit PINs still unlock.
 */
#include "app/data/app_pin.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/constant_time.h"
#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/primitives/digest.h"
#include "app/crypto/primitives/encoding.h"
#include "app/crypto/primitives/random.h"
#include "app/util/json.h"
#include "app/util/json_int.h"
#include "app/util/json_parse.h"
#include "app/util/worker.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace velkani {
namespace {

// The easy PINs refused outright, besides the patterns isTrivial finds. The
// 4-digit ones still matter for records made by earlier versions.
constexpr std::u16string_view kEasyPins[]
    = { u"0000", u"1111", u"2222", u"3333", u"4444", u"5555", u"6666", u"7777", u"8888", u"9999", u"1234", u"4321",
          u"2580", u"0852", u"258036", u"147258", u"369258", u"159753", u"102030", u"112233", u"121212" };

// The calibrated count, shared by every caller of this process. Read and
// written on the main thread only.
std::optional<int> g_calibrated;

// Modulo that is never negative, so runs over arbitrary characters compare
// the same way as over digits.
int mod10(int value)
{
    // C++ keeps the sign of the dividend: '#' gives 35 - 48 = -13, -13 % 10 is -3, and adding 10
    // makes it 7.
    return ((value % 10) + 10) % 10;
}

bool everyFrom(const std::vector<int>& digits, std::size_t start, auto same)
{
    for (std::size_t i = start; i < digits.size(); ++i) {
        if (!same(i))
            return false;
    }
    return true;
}

std::optional<Json> jsonObject(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    Json parsed = parseJson(*text);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

template <std::size_t N> std::optional<std::array<std::uint8_t, N>> base64Field(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    const auto bytes = fromBase64(qstr(it->get<std::string>()));
    // The decoded size must be exactly N, because the copy below reads N bytes whatever the buffer
    // holds.
    if (!bytes || bytes->size() != static_cast<qsizetype>(N))
        return std::nullopt;
    std::array<std::uint8_t, N> out {};
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes->constData()), N, out.begin());
    return out;
}

QString twoDigits(qint64 value)
{
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

bool AppPin::wellFormed(const QString& pin, int n)
{
    return pin.size() == n && std::all_of(pin.begin(), pin.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

std::optional<QString> AppPin::validate(const QString& pin)
{
    if (!wellFormed(pin, 6))
        return QStringLiteral("Use exactly 6 digits.");
    if (isTrivial(pin))
        return QStringLiteral("That PIN is too easy to guess. Choose another.");
    return std::nullopt;
}

bool AppPin::isTrivial(const QString& pin)
{
    const std::u16string_view text(
        reinterpret_cast<const char16_t*>(pin.utf16()), static_cast<std::size_t>(pin.size()));
    if (std::find(std::begin(kEasyPins), std::end(kEasyPins), text) != std::end(kEasyPins))
        return true;
    std::vector<int> d;
    d.reserve(text.size());
    for (char16_t c : text)
        d.push_back(static_cast<int>(c) - '0');
    // With fewer than two entries the loops from index 1 would check nothing and answer true.
    if (d.size() < 2)
        return false;
    if (everyFrom(d, 1, [&](std::size_t i) { return d[i] == d[0]; }))
        return true;
    if (everyFrom(d, 1, [&](std::size_t i) { return d[i] == mod10(d[i - 1] + 1); }))
        return true;
    // Adding 9 modulo 10 is stepping down by one: in 210987, 0 is followed by (0 + 9) % 10 = 9, so
    // the wrap counts as part of the run.
    if (everyFrom(d, 1, [&](std::size_t i) { return d[i] == mod10(d[i - 1] + 9); }))
        return true;
    // Six digits can be three pairs or two triples: 123123 matches at period 3, as d[3] equals
    // d[0] and so on. The size must exceed the period, or a text of just one group would compare
    // nothing and count as a repeat.
    for (std::size_t period : { std::size_t { 2 }, std::size_t { 3 } }) {
        if (d.size() % period == 0 && d.size() > period
            && everyFrom(d, period, [&](std::size_t i) { return d[i] == d[i - period]; }))
            return true;
    }
    return false;
}

std::optional<int> AppPin::digitsOf(const std::optional<QString>& record)
{
    const auto object = jsonObject(record);
    if (!object)
        return std::nullopt;
    const auto d = object->find("d");
    // Any other value falls through to 4, so a d of 8, "6" or 6.0 is read as a four-digit record.
    if (d != object->end() && d->is_number_integer() && *d == 6)
        return 6;
    return 4;
}

std::optional<AppPinRecord> AppPin::decodeRecord(const std::optional<QString>& text)
{
    const auto object = jsonObject(text);
    if (!object)
        return std::nullopt;
    const auto v = object->find("v");
    const auto kdf = object->find("kdf");
    const auto it = object->find("it");
    // Compared as a double so that 1 and 1.0 are both accepted.
    if (v == object->end() || !v->is_number() || v->get<double>() != 1.0)
        return std::nullopt;
    if (kdf == object->end() || *kdf != "pbkdf2-sha256")
        return std::nullopt;
    // A count beyond INT_MAX could never be derived (and would take hours):
    // such a record reads as no PIN rather than failing every unlock.
    const auto iterations = it == object->end() ? std::nullopt : jsonInteger(*it, { .min = 1, .max = INT_MAX });
    if (!iterations)
        return std::nullopt;
    const auto salt = base64Field<16>(*object, "salt");
    const auto hash = base64Field<32>(*object, "h");
    if (!salt || !hash)
        return std::nullopt;
    return AppPinRecord { *hash, int(*iterations), *salt };
}

QString AppPin::encodeRecord(const PinHash& hash, int iterations, int digits, std::span<const std::uint8_t, 16> salt)
{
    Json record;
    record["v"] = 1;
    record["kdf"] = "pbkdf2-sha256";
    record["it"] = iterations;
    record["salt"] = base64(salt);
    record["h"] = base64(hash);
    record["d"] = digits;
    return qstr(record.dump());
}

// The PIN is a by-value parameter because its length is still needed after the await, when a
// caller's temporary may be gone.
QCoro::Task<QString> AppPin::makeRecord(QString pin, int iterations)
{
    std::array<std::uint8_t, 16> salt {};
    randomFill(salt);
    const PinHash hash = co_await derive(pin, toByteArray(salt), iterations);
    co_return encodeRecord(hash, iterations, static_cast<int>(pin.size()), salt);
}

QCoro::Task<bool> AppPin::verify(QString typed, std::optional<QString> record)
{
    const auto decoded = decodeRecord(record);
    if (!decoded)
        co_return false;
    // The cheap shape test comes before the slow derivation.
    if (!wellFormed(typed, digitsOf(record).value_or(6)))
        co_return false;
    // Deriving with the record's own count keeps old records valid when calibrate later chooses
    // another.
    const PinHash hash = co_await derive(typed, toByteArray(decoded->salt), decoded->it);
    co_return constantTimeEqual(ByteView(hash), ByteView(decoded->h));
}

QCoro::Task<PinHash> AppPin::derive(QString pin, QByteArray salt, int iterations)
{
    // The worker gets its own copies and hands back only the hash.
    auto job = [password = utf8(pin), salt = std::move(salt), iterations]() mutable {
        // Runs after the hash is computed, and also when deriveSync throws, so this copy of the
        // PIN is wiped on both ways out. The lambda is mutable because wiping changes its capture.
        const auto wipeAfter = qScopeGuard([&password] { wipe(password); });
        return deriveSync(bytesOf(password), bytesOf(salt), iterations);
    };
    co_return co_await runOnWorker(std::move(job));
}

PinHash AppPin::deriveSync(ByteView password, ByteView salt, int iterations)
{
    if (iterations < 1)
        throw CryptoArgumentError("iterations must be at least 1");
    PinHash out {};
    pbkdf2HmacSha256(password, salt, iterations, out);
    return out;
}

QCoro::Task<int> AppPin::calibrate()
{
    if (g_calibrated)
        co_return int(*g_calibrated);
    // Timed through the worker pool, so the count allows for the start of
    // the background work as well as the hashing.
    QElapsedTimer watch;
    watch.start();
    // The hash is thrown away and only the elapsed time matters, so a fixed PIN and salt will do.
    co_await derive(QStringLiteral("000000"), QByteArray(16, '\0'), kCalibrationIterations);
    const int count = scaleIterations(watch.elapsed());
    g_calibrated = count;
    co_return count;
}

int AppPin::scaleIterations(qint64 ms)
{
    // A run too short for the millisecond timer reads 0, which would divide by zero below; it
    // counts as the fastest device.
    if (ms <= 0)
        return kMaxIterations;
    // The budget is 250 * 8,000 = 2,000,000. A run of 7 ms gives 285,714, rounded to 286,000; 30
    // ms gives 67,000, raised to the 100,000 minimum; 1 ms gives 2,000,000, cut to 400,000.
    constexpr double kBudget = double(kTargetMs) * kCalibrationIterations;
    const double thousands = std::round(kBudget / double(ms) / 1000.0);
    // Clamping while still a double keeps the cast within int.
    return static_cast<int>(std::clamp(thousands * 1000.0, double(kMinIterations), double(kMaxIterations)));
}

QString AppPin::countdown(qint64 ms)
{
    // Whole seconds, rounded up (written so that no large value overflows).
    const qint64 s = ms >= 0 ? ms / 1000 + (ms % 1000 != 0 ? 1 : 0) : (ms + 999) / 1000;
    // Rounding comes before the unit is chosen, so 59,001 ms becomes 60 seconds and prints as
    // 1:00.
    if (s < 60)
        return QString::number(s) + QStringLiteral(" s");
    const qint64 m = s / 60;
    if (m < 60)
        return QString::number(m) + u':' + twoDigits(s % 60);
    // 3,725,000 ms is 3,725 s, so m is 62 and the parts are 1, 02 and 05, printed as 1:02:05.
    // Hours are neither padded nor capped.
    return QString::number(m / 60) + u':' + twoDigits(m % 60) + u':' + twoDigits(s % 60);
}

} // namespace velkani
