// The device-link confirmation code against an independent Python
// computation (tests/data/oracle/link_code_oracle.py).
#include "app/data/link_request.h"
#include "tests/support/python_oracle.h"

#include <gtest/gtest.h>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// The rows go to one Python run as a JSON array and the answers are matched by index, so the
// script must answer in the same order. The sizes are compared before the loop, because the loop
// indexes the output by row.
TEST(LinkRequest, code_matches_the_independent_computation)
{
    const std::vector<std::pair<QString, QString>> rows {
        { u"req-1"_s, u"MCowBQYDK2VwAyEAq83vN2k8pQ=="_s },
        { u""_s, u""_s },
        { u"Ünïcode-ÿ"_s, u"ключ-密钥-🔑"_s }, // code units above U+00FF, a surrogate pair
        { u"8f14e45f-ceea-467f-a0e6-0b2a4c1d3e5f"_s, u"pk"_s },
    };
    // Id and key go over as JSON strings, so the empty pair and the non-Latin row reach the script
    // unchanged.
    Json input = Json::array();
    for (const auto& [id, key] : rows)
        input.push_back({ { "id", id }, { "key", key } });
    const test::OracleRun run = test::runPythonOracle(u"tests/data/oracle/link_code_oracle.py"_s, input);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    ASSERT_TRUE(run.output.is_array());
    ASSERT_EQ(run.output.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const QString code = LinkRequest::codeFor(rows[i].first, rows[i].second);
        EXPECT_EQ(code.size(), 6);
        EXPECT_EQ(code, run.output[i].get<QString>());
    }
}

// Both calls get the same two strings, so a code that mixed id and key symmetrically would be
// equal here.
TEST(LinkRequest, swapped_arguments_give_another_code)
{
    EXPECT_NE(LinkRequest::codeFor(u"req-1"_s, u"key-A"_s), LinkRequest::codeFor(u"key-A"_s, u"req-1"_s));
}

} // namespace
