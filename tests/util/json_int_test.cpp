/*
 * Pins down how jsonInteger reads a JSON value as a 64-bit integer under a rule, which sets the
 * bounds, says whether reals are accepted and decides what happens outside the bounds. Each test
 * passes a table of rows to check, which compares them one by one under the row's name and goes on
 * after a mismatch. An expected nullopt means that the value is refused.
 */
#include "app/util/json_int.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velkani {
namespace {

constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// Without settings, a rule covers the whole qint64 range and refuses reals and whatever lies
// outside.
const JsonIntRule kAny {};
const JsonIntRule kByte { .min = 0, .max = 255 };
const JsonIntRule kClampedByte { .min = 0, .max = 255, .outside = JsonOutOfBounds::Clamped };
const JsonIntRule kTruncated { .reals = JsonReals::Truncated };
// No upper bound is given, so large values are clamped to kMax.
const JsonIntRule kClampedCount { .min = 0, .reals = JsonReals::Truncated, .outside = JsonOutOfBounds::Clamped };

struct Row {
    const char* name;
    Json value;
    JsonIntRule rule;
    std::optional<qint64> expected;
};

void check(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(jsonInteger(row.value, row.rule), row.expected);
    }
}

} // namespace

TEST(JsonInteger, bounds_are_inclusive_and_huge_unsigned_values_never_wrap)
{
    // 18446744073709551615 is 2^64 - 1 and is held as an unsigned number. Cast to qint64 it would
    // turn into -1 and then clamp to 0, while the right answer under the clamping byte rule is
    // 255.
    check({
        { "parsed positive (unsigned)", Json::parse("5"), kAny, 5 },
        { "built negative (signed)", Json(qint64(-5)), kAny, -5 },
        { "lowest 64-bit value", Json::parse("-9223372036854775808"), kAny, kMin },
        { "highest 64-bit value", Json::parse("9223372036854775807"), kAny, kMax },
        { "one above the 64-bit range", Json::parse("9223372036854775808"), kAny, std::nullopt },
        { "largest unsigned is no -1", Json::parse("18446744073709551615"), kAny, std::nullopt },
        { "largest unsigned under a byte rule", Json::parse("18446744073709551615"), kByte, std::nullopt },
        { "lower bound", Json::parse("0"), kByte, 0 },
        { "upper bound", Json::parse("255"), kByte, 255 },
        { "below the lower bound", Json::parse("-1"), kByte, std::nullopt },
        { "above the upper bound", Json::parse("256"), kByte, std::nullopt },
        { "clamped below", Json::parse("-7"), kClampedByte, 0 },
        { "clamped above", Json::parse("300"), kClampedByte, 255 },
        { "largest unsigned clamps to the top", Json::parse("18446744073709551615"), kClampedByte, 255 },
    });
}

TEST(JsonInteger, reals_count_only_when_truncated_and_non_numbers_never)
{
    // 2^63 can be written exactly as a double but is one more than kMax, so it has to be refused,
    // while -2^63 equals kMin and fits. Clamping helps only numbers that have a place on the
    // scale: NaN, booleans, texts, null and containers give nothing even under kClampedCount.
    check({
        { "3.0 is a real", Json::parse("3.0"), kAny, std::nullopt },
        { "3.0 truncated", Json::parse("3.0"), kTruncated, 3 },
        { "2.7 towards zero", Json::parse("2.7"), kTruncated, 2 },
        { "-2.7 towards zero", Json::parse("-2.7"), kTruncated, -2 },
        { "-0.5 truncates into a zero lower bound", Json::parse("-0.5"), kClampedCount, 0 },
        { "huge real beyond the range", Json::parse("1e300"), kTruncated, std::nullopt },
        { "2^63 as a real is out of range", Json::parse("9223372036854775808.0"), kTruncated, std::nullopt },
        { "-2^63 as a real fits", Json::parse("-9223372036854775808.0"), kTruncated, kMin },
        { "huge real clamps to the top", Json::parse("1e300"), kClampedCount, kMax },
        { "huge negative real clamps to the bottom", Json::parse("-1e300"), kClampedCount, 0 },
        { "NaN", Json(std::nan("")), kClampedCount, std::nullopt },
        { "true is no 1", Json::parse("true"), kClampedCount, std::nullopt },
        { "false is no 0", Json::parse("false"), kClampedCount, std::nullopt },
        { "a text of digits", Json::parse(R"("5")"), kClampedCount, std::nullopt },
        { "null", Json(), kClampedCount, std::nullopt },
        { "a list", Json::parse("[5]"), kClampedCount, std::nullopt },
        { "an object", Json::parse(R"({"v":5})"), kClampedCount, std::nullopt },
    });
}

} // namespace velkani
