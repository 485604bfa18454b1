/*
 * Checks that parseJson refuses text nested deeper than kMaxJsonDepth just as it refuses malformed
 * text, with the same outcome for std::string, QByteArray and QString, and that parseJsonOrThrow
 * agrees with it.
 */
#include "app/util/json_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace velkani {
namespace {

// Puts a value inside the given number of containers, lists on even levels and objects on odd
// ones, and closes them in reverse order. With nothing passed as the inside, the value is 1, so
// nested(3) gives [{"k":[1]}].
std::string nested(int depth, const std::string& inside = {})
{
    std::string text;
    for (int level = 0; level < depth; ++level)
        text += level % 2 == 0 ? "[" : "{\"k\":";
    text += inside.empty() ? "1" : inside;
    for (int level = depth - 1; level >= 0; --level)
        text += level % 2 == 0 ? "]" : "}";
    return text;
}

TEST(JsonParseTest, text_nested_past_the_bound_is_refused_as_bad_input_and_the_rest_parse)
{
    // Only brackets that open a container count towards the depth, so 20,000 of them within a
    // string still parse.
    const struct {
        const char* name;
        std::string text;
        bool parses;
    } rows[] = {
        { "flat object", R"({"a":1,"b":[1,2]})", true },
        { "at the bound", nested(kMaxJsonDepth), true },
        { "one past the bound", nested(kMaxJsonDepth + 1), false },
        { "20,000 deep", nested(20000), false },
        { "open brackets only", std::string(30000, '['), false },
        { "brackets inside a string", "[\"" + std::string(20000, '[') + "\"]", true },
        { "escaped quote keeps the string open", R"(["\"[[[[", 1])", true },
        { "malformed", "{\"a\":", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Json quiet = parseJson(row.text);
        EXPECT_EQ(!quiet.is_discarded(), row.parses);
        EXPECT_EQ(parseJson(QByteArray::fromStdString(row.text)).is_discarded(), quiet.is_discarded());
        EXPECT_EQ(parseJson(QString::fromStdString(row.text)).is_discarded(), quiet.is_discarded());
        if (row.parses)
            EXPECT_EQ(parseJsonOrThrow(row.text), quiet);
        else
            EXPECT_THROW(parseJsonOrThrow(row.text), Json::parse_error);
    }
}

} // namespace
} // namespace velkani
