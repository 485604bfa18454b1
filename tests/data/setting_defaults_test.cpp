#include "app/data/setting_defaults.h"

#include <gtest/gtest.h>

namespace velkani {
namespace {

TEST(SettingDefaults, flag_leans_to_its_default_for_absent_and_unknown_text)
{
    struct Row {
        std::optional<QString> raw;
        bool defaultValue;
        bool expected;
    };
    const Row rows[] = {
        { std::nullopt, true, true },
        { std::nullopt, false, false },
        { QStringLiteral("0"), true, false },
        { QStringLiteral("1"), false, true },
        { QStringLiteral("yes"), true, true },
        { QStringLiteral("yes"), false, false },
        { QString(), true, true },
        { QStringLiteral("true"), false, false },
        { QStringLiteral(" 1"), false, false },
        { QStringLiteral("00"), true, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.raw.value_or(QStringLiteral("(absent)")).toStdString());
        EXPECT_EQ(SettingDefaults::flag(row.raw, row.defaultValue), row.expected);
    }
}

} // namespace
} // namespace velkani
