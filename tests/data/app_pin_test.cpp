/*
 * Checks how a PIN becomes a stored record, how a typed PIN is verified against it, and how wrong
 * tries lock the user out. Records are written by makeRecord() or encodeRecord() and read back
 * through decodeRecord() and verify(), with published values and a separate oracle confirming the
 * hash. PinLimiter takes the time as an argument, so tests move a ManualClock and pass its reading
 * in; encoding and decoding a limiter stands for a restart, because its monotonic end is not
 * stored. The calibration result lasts for the process, so its test needs to be the first to call
 * calibrate().
 */
#include "app/data/app_pin.h"
#include "app/data/pin_limiter.h"

#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/primitives/encoding.h"
#include "tests/data/pin_oracle.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace velkani {
namespace {

using test::await;

QString hex(const PinHash& hash)
{
    return hexLower(hash);
}

// A record text for `pin` under a zero salt, made with the encoder so that
// each table row can break one part of it.
QString recordFor(const QString& pin, int iterations, int digits)
{
    const std::array<std::uint8_t, 16> salt {};
    const QByteArray bytes = pin.toUtf8();
    // The view points into the local byte array, which must stay alive until the synchronous
    // derivation returns.
    const PinHash hash = AppPin::deriveSync(
        ByteView(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())), salt,
        iterations);
    return AppPin::encodeRecord(hash, iterations, digits, salt);
}

QString replaced(QString text, const QString& from, const QString& to)
{
    // If the record's form changes and the searched text is gone, the replacement would do nothing
    // and the row would test an intact record. This check makes that visible.
    EXPECT_TRUE(text.contains(from)) << from.toStdString();
    return text.replace(from, to);
}

TEST(AppPinRecord, record_made_by_app_verifies_in_independent_pbkdf2)
{
    const QString pin = QStringLiteral("493817");
    // The pattern below spells out 100000 iterations, so it has to change together with
    // kMinIterations.
    const QString record = await(AppPin::makeRecord(pin, AppPin::kMinIterations));

    // Exact form: keys in order, integers written as integers, padded base64.
    static const QRegularExpression form(QStringLiteral(
        R"(^\{"v":1,"kdf":"pbkdf2-sha256","it":100000,"salt":"[A-Za-z0-9+/]{22}==","h":"[A-Za-z0-9+/]{43}=","d":6\}$)"));
    EXPECT_TRUE(form.match(record).hasMatch()) << record.toStdString();

    Json cases = Json::array();
    cases.push_back({ { "pin", pin }, { "record", record } });
    // Pairs the same record with a PIN that is off by one digit, to show that the oracle can also
    // say no.
    cases.push_back({ { "pin", QStringLiteral("493818") }, { "record", record } });
    const Json out = test::runPinOracle({ { "records", cases } });
    // Fatal, because the lines after it index both answers.
    ASSERT_EQ(out.value("records", Json::array()).size(), 2u);
    EXPECT_TRUE(out["records"][0]["verifies"].get<bool>());
    EXPECT_EQ(out["records"][0]["problems"], Json::array());
    EXPECT_FALSE(out["records"][1]["verifies"].get<bool>()) << "the oracle must tell a wrong PIN";

    EXPECT_TRUE(await(AppPin::verify(pin, record)));
    EXPECT_FALSE(await(AppPin::verify(QStringLiteral("493818"), record)));
    // A fresh salt every time: the same PIN gives another record.
    EXPECT_NE(await(AppPin::makeRecord(pin, 1000)), await(AppPin::makeRecord(pin, 1000)));
}

// The single-iteration value tests the first HMAC block alone, and the one with 80,000 tests the
// repeated folding as well.
TEST(AppPinRecord, derivation_matches_published_pbkdf2_sha256_vectors)
{
    // RFC 7914 section 11 (first 32 bytes of the 64-byte outputs; PBKDF2's
    // first block does not depend on the output length).
    const auto view
        = [](const char* text) { return ByteView(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)); };
    EXPECT_EQ(hex(AppPin::deriveSync(view("passwd"), view("salt"), 1)),
        QStringLiteral("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"));
    EXPECT_EQ(hex(AppPin::deriveSync(view("Password"), view("NaCl"), 80000)),
        QStringLiteral("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"));
    // The asynchronous form hashes the PIN's UTF-8 bytes the same way.
    EXPECT_EQ(hex(await(AppPin::derive(QStringLiteral("passwd"), QByteArrayLiteral("salt"), 1))),
        QStringLiteral("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"));
}

TEST(AppPinRecord, iteration_count_below_one_is_an_argument_error)
{
    for (int iterations : { 0, -1 }) {
        try {
            // The try block is used in place of EXPECT_THROW because the message is examined too:
            // it must name the iterations. ADD_FAILURE is reached only if the call returns.
            AppPin::deriveSync({}, {}, iterations);
            ADD_FAILURE() << "no error for " << iterations;
        } catch (const CryptoArgumentError& error) {
            EXPECT_NE(std::string(error.what()).find("iterations"), std::string::npos);
        }
        // await() belongs inside the macro, since the failure may come out of the task and not out
        // of the call that starts it.
        EXPECT_THROW(
            await(AppPin::derive(QStringLiteral("123456"), QByteArray(16, '\0'), iterations)), CryptoArgumentError);
    }
}

TEST(AppPinRecord, malformed_or_partial_records_read_as_no_pin)
{
    // A low iteration count keeps the test quick. Each row below alters this one record in a
    // single place.
    const QString good = recordFor(QStringLiteral("482916"), 1000, 6);
    // The starting record must be readable, or the rows would be refused for a reason other than
    // their own change.
    ASSERT_TRUE(AppPin::decodeRecord(good));
    EXPECT_EQ(AppPin::decodeRecord(good)->it, 1000);

    // Correct base64 of the wrong length, so these rows get past the decoding and must be refused
    // by the size check.
    const QString salt15 = base64(std::array<std::uint8_t, 15> {});
    const QString hash31 = base64(std::array<std::uint8_t, 31> {});
    struct Row {
        const char* name;
        std::optional<QString> text;
    };
    // Iteration counts have to be JSON integers within int: 100000.0 is a real and is refused, and
    // 4294967296 is 2^32, which would turn into 0 if it were cut to 32 bits.
    const Row rows[] = {
        { "none", std::nullopt },
        { "empty", QString() },
        { "not json", QStringLiteral("{\"v\":1,") },
        { "json list", QStringLiteral("[1]") },
        { "v 2", replaced(good, QStringLiteral("\"v\":1"), QStringLiteral("\"v\":2")) },
        { "other kdf", replaced(good, QStringLiteral("pbkdf2-sha256"), QStringLiteral("pbkdf2-sha512")) },
        { "it 0", replaced(good, QStringLiteral("\"it\":1000"), QStringLiteral("\"it\":0")) },
        { "it real", replaced(good, QStringLiteral("\"it\":1000"), QStringLiteral("\"it\":100000.0")) },
        { "it text", replaced(good, QStringLiteral("\"it\":1000"), QStringLiteral("\"it\":\"1000\"")) },
        { "it beyond int", replaced(good, QStringLiteral("\"it\":1000"), QStringLiteral("\"it\":4294967296")) },
        { "salt 15 bytes", replaced(good, QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA=="), salt15) },
        { "salt not base64",
            replaced(good, QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA=="), QStringLiteral("AAAAAAAAAAAAAAAAAAAAA*==")) },
        { "h 31 bytes",
            replaced(good, AppPin::decodeRecord(good) ? base64(AppPin::decodeRecord(good)->h) : QString(), hash31) },
        { "no h", replaced(good, QStringLiteral(",\"h\":"), QStringLiteral(",\"x\":")) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(AppPin::decodeRecord(row.text));
        // The typed PIN is the right one, so only the broken record can make this false.
        EXPECT_FALSE(await(AppPin::verify(QStringLiteral("482916"), row.text)));
    }
}

TEST(AppPinRecord, digit_count_falls_back_to_four_for_unrecognised_values)
{
    // One iteration is enough, because reading the digit count does not involve the hash.
    const QString six = recordFor(QStringLiteral("482916"), 1, 6);
    struct Row {
        const char* name;
        std::optional<QString> text;
        std::optional<int> digits;
    };
    // Two fallbacks are kept apart: an object with a missing or odd "d" gives 4, while text that
    // is absent, empty or not a JSON object gives no count. Even {} gives 4, so the remaining
    // fields are not required here.
    const Row rows[] = {
        { "6", six, 6 },
        { "4", replaced(six, QStringLiteral("\"d\":6"), QStringLiteral("\"d\":4")), 4 },
        { "absent", replaced(six, QStringLiteral(",\"d\":6"), QString()), 4 },
        { "5", replaced(six, QStringLiteral("\"d\":6"), QStringLiteral("\"d\":5")), 4 },
        { "real 6.0", replaced(six, QStringLiteral("\"d\":6"), QStringLiteral("\"d\":6.0")), 4 },
        { "text", replaced(six, QStringLiteral("\"d\":6"), QStringLiteral("\"d\":\"6\"")), 4 },
        { "any object", QStringLiteral("{}"), 4 },
        { "none", std::nullopt, std::nullopt },
        { "empty", QString(), std::nullopt },
        { "not json", QStringLiteral("six"), std::nullopt },
        { "json list", QStringLiteral("[6]"), std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AppPin::digitsOf(row.text), row.digits);
    }
}

TEST(AppPinRecord, typed_pin_of_wrong_shape_is_refused_before_deriving)
{
    // A 4-digit record of an earlier version (no "d").
    const QString legacy = replaced(recordFor(QStringLiteral("4821"), 1000, 6), QStringLiteral(",\"d\":6"), QString());
    // Without "d" the record counts as four digits, so a four-digit PIN still verifies.
    EXPECT_TRUE(await(AppPin::verify(QStringLiteral("4821"), legacy)));
    EXPECT_FALSE(await(AppPin::verify(QStringLiteral("4822"), legacy)));

    // With INT_MAX iterations any derivation would run for hours, so these
    // answer at once only because the shape test comes first.
    const QString slow = replaced(legacy, QStringLiteral("\"it\":1000"), QStringLiteral("\"it\":2147483647"));
    // The altered record must still decode; otherwise the quick refusals below would come from a
    // bad record and not from the shape of the typed text.
    ASSERT_TRUE(AppPin::decodeRecord(slow));
    QElapsedTimer watch;
    watch.start();
    // Covers too long, too short, a letter, empty, and full-width digits. A test by Unicode digit
    // class would let the last one through, so only ASCII digits may count.
    for (const char* typed : { "482100", "482", "48a1", "", "４８２１" })
        EXPECT_FALSE(await(AppPin::verify(QString::fromUtf8(typed), slow))) << typed;
    EXPECT_LT(watch.elapsed(), 1000);
}

TEST(AppPinRules, well_formed_and_validate)
{
    // The default length is six; a second argument asks for another, as with the four-digit PIN in
    // the next check.
    EXPECT_FALSE(AppPin::wellFormed(QStringLiteral("12345")));
    EXPECT_TRUE(AppPin::wellFormed(QStringLiteral("1234"), 4));
    EXPECT_FALSE(AppPin::wellFormed(QStringLiteral("12a456")));
    EXPECT_FALSE(AppPin::wellFormed(QStringLiteral("1234567")));
    EXPECT_TRUE(AppPin::wellFormed(QStringLiteral("482916")));

    const QString length = QStringLiteral("Use exactly 6 digits.");
    const QString easy = QStringLiteral("That PIN is too easy to guess. Choose another.");
    EXPECT_EQ(AppPin::validate(QStringLiteral("12345")), length);
    // Six characters long, but the blank is no digit, so it gets the length text and not the one
    // about easy PINs.
    EXPECT_EQ(AppPin::validate(QStringLiteral("12 456")), length);
    EXPECT_EQ(AppPin::validate(QStringLiteral("1234")), length); // listed, but the length comes first
    EXPECT_EQ(AppPin::validate(QStringLiteral("123456")), easy);
    // No text means that the PIN is accepted.
    EXPECT_EQ(AppPin::validate(QStringLiteral("482916")), std::nullopt);
}

TEST(AppPinRules, trivial_pins_are_found_and_others_are_not)
{
    // Besides listed PINs this covers three patterns. Runs go up or down by one and wrap around,
    // as in 789012 and 109876. Whole repeats of a shorter block count too, as in 385385 and
    // 474747. Finally, one digit may fill the whole PIN. Length is not judged here, so 00 and 90
    // are found as well.
    const char* trivial[] = { "123456", "654321", "789012", "210987", "109876", "385385", "474747", "111111", "0000",
        "1111", "2222", "3333", "4444", "5555", "6666", "7777", "8888", "9999", "1234", "4321", "2580", "0852",
        "258036", "147258", "369258", "159753", "102030", "112233", "121212", "00", "90" };
    for (const char* pin : trivial)
        EXPECT_TRUE(AppPin::isTrivial(QString::fromLatin1(pin))) << pin;
    // Near misses: 123457 breaks its run at the last digit, 385583 mirrors its first half but does
    // not repeat it, and 1212123 ends off the pattern. A single digit and empty text are not
    // trivial either; refusing them is left to the length rule.
    const char* fine[] = { "123457", "385583", "135791", "482916", "7", "", "12341", "3859", "1212123" };
    for (const char* pin : fine)
        EXPECT_FALSE(AppPin::isTrivial(QString::fromLatin1(pin))) << pin;
}

TEST(AppPinCalibration, scaling_aims_at_a_quarter_second_within_bounds)
{
    // The sample is 8,000 iterations, so the count is 8,000 * 250 / ms, cut down to a whole
    // thousand and held between 100,000 and 400,000. 15 ms gives 133,333 and so 133,000; 4 ms
    // gives 500,000 and so 400,000; 25 ms gives 80,000 and so 100,000. Zero or negative times take
    // the upper bound and must not reach the division.
    const std::pair<qint64, int> rows[]
        = { { 0, 400000 }, { -5, 400000 }, { 1, 400000 }, { 4, 400000 }, { 5, 400000 }, { 10, 200000 }, { 15, 133000 },
              { 16, 125000 }, { 19, 105000 }, { 25, 100000 }, { 100, 100000 }, { 100000, 100000 } };
    for (const auto& [ms, count] : rows)
        EXPECT_EQ(AppPin::scaleIterations(ms), count) << ms << " ms";
}

// Occupies every thread of the shared worker pool until released.
class PoolBlocker {
public:
    // Takes the pool's thread limit as it is now; the blocker holds the whole pool only if the
    // limit does not grow afterwards.
    PoolBlocker() : m_count(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < m_count; ++i)
            QThreadPool::globalInstance()->start([this] {
                m_started.release();
                m_gate.acquire();
            });
        // Waits until all the jobs are really running. Returning earlier would leave a thread on
        // which calibration could start. It also means that the pool must be free enough to run
        // them all, or this blocks.
        m_started.acquire(m_count);
    }
    // The jobs use this object's semaphores, so they must be let go and have finished before the
    // members are destroyed. waitForDone() waits for other work in the pool too.
    ~PoolBlocker()
    {
        release();
        QThreadPool::globalInstance()->waitForDone();
    }
    void release()
    {
        m_gate.release(m_count);
        // Makes a second call release nothing, so the destructor can follow an explicit release().
        m_count = 0;
    }

private:
    int m_count;
    // Counts the jobs that have begun; the constructor takes one permit for each of them.
    QSemaphore m_started;
    // Holds the jobs: each waits for one permit, which release() hands out.
    QSemaphore m_gate;
};

void spinEventLoop(int ms)
{
    QElapsedTimer watch;
    watch.start();
    // Turns the loop for at least the given time in slices of about 1 ms, so timers and queued
    // calls are served meanwhile; a slow handler can make it run longer.
    while (watch.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

TEST(AppPinCalibration, measures_on_the_worker_pool_and_keeps_its_count)
{
    // With the pool held, a derivation on the main thread would finish
    // anyway; calibration waits for the pool, so it runs there, and the
    // main loop keeps turning meanwhile.
    auto blocker = std::make_unique<PoolBlocker>();
    // Has to come after the blocker exists, so that the measurement job finds no free thread.
    auto task = AppPin::calibrate();
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(1);
    spinEventLoop(10);
    // Still waiting after 10 ms of event handling, although the main thread was free to do the
    // work.
    EXPECT_FALSE(task.isReady());
    // Timer ticks during the wait show that calibrate() did not block the main loop.
    EXPECT_GT(ticks, 0);
    blocker->release();
    const int count = await(std::move(task));

    // The wait for the pool is part of the measurement: at least 10 ms for
    // 8,000 iterations scales to at most 200,000.
    EXPECT_GE(count, 100000);
    // With at least 10 ms measured, 8,000 * 250 / 10 gives 200,000 as the largest possible count;
    // the lower bound is the floor used for scaling.
    EXPECT_LE(count, 200000);
    EXPECT_EQ(count % 1000, 0);

    // Measured once per process.
    auto again = AppPin::calibrate();
    // Ready at once, without the event loop turning, so no second measurement was queued.
    EXPECT_TRUE(again.isReady());
    EXPECT_EQ(await(std::move(again)), count);
}

TEST(AppPinCountdown, texts_round_up_to_whole_seconds)
{
    // Rounding up keeps the text from showing 0 s while time is left: 59,001 ms counts as 60
    // seconds and prints 1:00. The hour field appears from 3,600 seconds on, and a full day stays
    // 24:00:00.
    const std::pair<qint64, const char*> rows[] = { { 0, "0 s" }, { 1, "1 s" }, { 45000, "45 s" }, { 59000, "59 s" },
        { 59001, "1:00" }, { 60000, "1:00" }, { 1745000, "29:05" }, { 1800000, "30:00" }, { 3599001, "1:00:00" },
        { 3600000, "1:00:00" }, { 86399000, "23:59:59" }, { 86400000, "24:00:00" } };
    for (const auto& [ms, text] : rows)
        EXPECT_EQ(AppPin::countdown(ms), QString::fromLatin1(text)) << ms;
}

// --- PinLimiter ------------------------------------------------------------

TEST(PinLimiterLadder, lockout_grows_from_the_third_failure)
{
    // From the third failure the lockout is 1,800 s doubled per further failure: the eighth gives
    // 1800 * 2^5 = 57,600. The ninth would give 115,200 and is held at one day, 86,400. The row
    // with 1,000 failures shows that the doubling must not run on, as it would overflow.
    const std::pair<qint64, qint64> rows[] = { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 1800 }, { 4, 3600 }, { 5, 7200 },
        { 6, 14400 }, { 7, 28800 }, { 8, 57600 }, { 9, 86400 }, { 10, 86400 }, { 1000, 86400 } };
    for (const auto& [n, seconds] : rows)
        EXPECT_EQ(PinLimiter::lockoutSecondsFor(n), seconds) << n;
}

TEST(PinLimiterLadder, failures_lock_for_the_ladder_time_and_a_correct_pin_resets)
{
    test::ManualClock clock;
    PinLimiter limiter;
    limiter.fail(clock.nowMs());
    limiter.fail(clock.nowMs());
    EXPECT_EQ(limiter.remainingMs(clock.nowMs()), 0);
    // mono() is the lockout's monotonic end, and 0 means that none is set.
    EXPECT_EQ(limiter.mono(), 0);

    // One entry per failure from the third to the eleventh, which is why n() ends at 11.
    const qint64 expected[] = { 1800, 3600, 7200, 14400, 28800, 57600, 86400, 86400, 86400 };
    for (qint64 seconds : expected) {
        // Longer than the one-day limit, so the wall-clock end of the previous lockout has passed
        // before the next failure is counted.
        clock.advance(std::chrono::hours(25)); // past the previous lockout
        limiter.fail(clock.nowMs());
        EXPECT_EQ(limiter.remainingMs(clock.nowMs()), seconds * 1000) << limiter.n();
        EXPECT_EQ(limiter.until(), clock.nowMs() + seconds * 1000);
    }
    EXPECT_EQ(limiter.n(), 11);

    // The wall clock passes the end; within this run the monotonic end still
    // holds (the stopwatch has not moved a day).
    clock.advance(std::chrono::hours(25));
    // The limit leaves 400 seconds below the full day for the real time that the test itself
    // takes.
    EXPECT_GT(limiter.remainingMs(clock.nowMs()), 86'000'000);

    // reset() clears the count and the lockout but keeps the last time seen, so a clock set back
    // later can still be noticed.
    const qint64 seen = limiter.seen();
    limiter.reset();
    EXPECT_EQ(limiter.n(), 0);
    EXPECT_EQ(limiter.remainingMs(clock.nowMs()), 0);
    EXPECT_EQ(limiter.seen(), seen);
    limiter.fail(clock.nowMs());
    limiter.fail(clock.nowMs());
    EXPECT_EQ(limiter.remainingMs(clock.nowMs()), 0) << "the ladder starts again after a reset";
    limiter.fail(clock.nowMs());
    EXPECT_EQ(limiter.remainingMs(clock.nowMs()), 1'800'000);
    EXPECT_EQ(AppPin::countdown(limiter.remainingMs(clock.nowMs())), QStringLiteral("30:00"));
}

TEST(PinLimiterClock, moving_the_wall_clock_does_not_shorten_a_lockout)
{
    test::ManualClock clock;
    PinLimiter limiter;
    for (int i = 0; i < 3; ++i)
        limiter.fail(clock.nowMs());
    const qint64 t = clock.nowMs();

    // Set back an hour, the clock would make the old end 90 minutes away. remainingMs() notices
    // the step and moves the end back with it, so 30 minutes remain and until() becomes t -
    // 3,600,000 + 1,800,000.
    clock.advance(std::chrono::minutes(-60));
    EXPECT_EQ(limiter.remainingMs(clock.nowMs()), 1'800'000);
    EXPECT_EQ(limiter.until(), t - 3'600'000 + 1'800'000);
    EXPECT_EQ(limiter.seen(), clock.nowMs());
    // False because remainingMs() has already taken in the new time, so there is nothing left to
    // adjust. Reading the remaining time can therefore change the limiter.
    EXPECT_FALSE(limiter.observe(clock.nowMs()));

    // The wall clock is now well past the stored end, so only the monotonic end keeps the lock.
    // The range below allows ten seconds for the test's own running time.
    clock.set(std::chrono::milliseconds(t + 3'600'000));
    const qint64 left = limiter.remainingMs(clock.nowMs());
    EXPECT_GT(left, 1'790'000);
    EXPECT_LE(left, 1'800'000);

    // After a restart only the stored wall-clock end applies.
    PinLimiter restored = PinLimiter::decode(limiter.encode());
    // The restored limiter has no monotonic end, and its stored end of t - 1,800,000 lies before
    // the clock's t + 3,600,000, so nothing remains although the count of 3 is kept.
    EXPECT_EQ(restored.mono(), 0);
    EXPECT_EQ(restored.n(), 3);
    EXPECT_EQ(restored.remainingMs(clock.nowMs()), 0);

    // A lockout restored after a restart ends when the wall clock passes it,
    // and setting the clock back while running keeps what was left.
    PinLimiter fresh = PinLimiter::decode(limiter.encode());
    // The fourth failure, counted on from the stored 3, locks for 3,600 seconds.
    fresh.fail(clock.nowMs());
    PinLimiter again = PinLimiter::decode(fresh.encode());
    EXPECT_EQ(again.remainingMs(clock.nowMs()), 3'600'000);
    clock.advance(std::chrono::minutes(-10));
    // True because this call itself sees the step back and shifts the end by ten minutes. The full
    // hour is kept, so 59 minutes later 60,000 ms are left.
    EXPECT_TRUE(again.observe(clock.nowMs()));
    clock.advance(std::chrono::minutes(59));
    EXPECT_EQ(again.remainingMs(clock.nowMs()), 60'000);
    EXPECT_EQ(AppPin::countdown(again.remainingMs(clock.nowMs())), QStringLiteral("1:00"));
    clock.advance(std::chrono::minutes(1));
    EXPECT_EQ(again.remainingMs(clock.nowMs()), 0);
}

TEST(PinLimiterRecord, stored_form_and_lenient_decoding)
{
    test::ManualClock clock;
    PinLimiter limiter;
    for (int i = 0; i < 3; ++i)
        limiter.fail(clock.nowMs());
    const qint64 now = clock.nowMs();
    // The stored text has a fixed key order, and until is the wall-clock end: now plus 1,800,000
    // ms for the third failure.
    EXPECT_EQ(limiter.encode(), QStringLiteral("{\"n\":3,\"until\":%1,\"seen\":%2}").arg(now + 1'800'000).arg(now));

    struct Row {
        const char* text;
        qint64 n, until, seen;
    };
    // Each field is read by itself, in any key order. Numbers are cut to whole ones (1.9 to 1, 2.7
    // to 2), negative ones become 0 and oversized ones stop at LLONG_MAX. Other types count as 0,
    // and text that is not a JSON object gives all zeros.
    const Row rows[] = {
        { "{\"n\":-3,\"until\":\"x\",\"seen\":1.9}", 0, 0, 1 },
        { "{\"seen\":7,\"until\":5,\"n\":2}", 2, 5, 7 },
        { "{\"n\":2.7,\"until\":-4.5,\"seen\":null}", 2, 0, 0 },
        { "{\"n\":true,\"until\":[1],\"seen\":{}}", 0, 0, 0 },
        { "{\"n\":18446744073709551615,\"until\":1e300,\"seen\":-1e300}", LLONG_MAX, LLONG_MAX, 0 },
        { "{}", 0, 0, 0 },
        { "[3,4,5]", 0, 0, 0 },
        { "{\"n\":3", 0, 0, 0 },
        { "", 0, 0, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const PinLimiter decoded = PinLimiter::decode(QString::fromLatin1(row.text));
        EXPECT_EQ(decoded.n(), row.n);
        EXPECT_EQ(decoded.until(), row.until);
        EXPECT_EQ(decoded.seen(), row.seen);
        EXPECT_EQ(decoded.mono(), 0);
    }
    EXPECT_EQ(PinLimiter::decode(std::nullopt).encode(), QStringLiteral("{\"n\":0,\"until\":0,\"seen\":0}"));

    // Saturated values from a damaged record neither overflow nor unlock.
    PinLimiter damaged = PinLimiter::decode(QStringLiteral("{\"n\":18446744073709551615,\"until\":1e300,\"seen\":0}"));
    // The count is already at LLONG_MAX, so adding one must not wrap to a negative number, which
    // would mean no lockout. The failure also replaces the saturated end by a new one exactly a
    // day ahead.
    damaged.fail(clock.nowMs());
    EXPECT_EQ(damaged.remainingMs(clock.nowMs()), 86'400'000);
}

} // namespace
} // namespace velkani
