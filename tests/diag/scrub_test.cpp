#include "app/diag/event_log.h"
#include "app/util/json.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velkani::test::errors {
struct RelayDown : std::runtime_error {
    using std::runtime_error::runtime_error;
};
} // namespace velkani::test::errors

namespace velkani::test {
namespace {

struct Row {
    const char* name;
    QString input;
    QString expected;
};

QString repeated(const QString& unit, qsizetype length)
{
    QString out;
    while (out.size() < length)
        out += unit;
    return out.left(length);
}

TEST(Scrub, removes_personal_data_by_each_rule)
{
    const QString base64 = u"q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA="_s; // 44 characters
    const QString text401 = repeated(u"ab "_s, 401);
    const Row rows[] = {
        { "url query and fragment", u"GET https://host/path?token=abc#x done"_s, u"GET https://host/path?… done"_s },
        { "url fragment only", u"open http://host/a#frag"_s, u"open http://host/a?…"_s },
        { "url inside json quotes", uR"({"u":"https://h/p?q=1","v":2})"_s, uR"({"u":"https://h/p?…","v":2})"_s },
        { "url user info and query", u"https://bob:s3cret@relay.example.org/v1?x=1"_s,
            u"https://relay.example.org/v1?…"_s },
        { "dropped user info joins a token run", u"https://u:p@"_s + repeated(u"a"_s, 30), u"https:<32ch>"_s },
        { "url user name leaves no e-mail", u"see https://bob@example.com/x"_s, u"see https://example.com/x"_s },
        { "windows home", uR"(C:\Users\someone\AppData\x.log)"_s, uR"(C:\Users\<user>\AppData\x.log)"_s },
        { "windows home any case", uR"(file c:\users\Some One)"_s, uR"(file c:\users\<user>)"_s },
        { "linux home", u"/home/alice/.local/share"_s, u"/home/<user>/.local/share"_s },
        { "mac home", u"at /Users/bob/Library x"_s, u"at /Users/<user>/Library x"_s },
        { "windows home with slashes", u"D:/users/carol/x"_s, u"D:/users/<user>/x"_s },
        { "e-mail", u"mail alice.smith+x@example.co.uk now"_s, u"mail <email> now"_s },
        { "base64 run", u"key "_s + base64, u"key <44ch>"_s },
        { "31 characters stay", u"t "_s + repeated(u"a"_s, 31), u"t "_s + repeated(u"a"_s, 31) },
        { "phone with plus and spaces", u"call +44 7911 123456 now"_s, u"call <number> now"_s },
        { "phone with dots and dashes", u"tel 030.1234-5678"_s, u"tel <number>"_s },
        { "nine digits stay", u"id 123456789"_s, u"id 123456789"_s },
        { "400 characters stay", repeated(u"ab "_s, 400), repeated(u"ab "_s, 400) },
        { "401 characters are cut", text401, text401.left(400) + u"…(401)"_s },
        { "short text", u"a@b"_s, u"a@b"_s },
        { "plain text", u"session_start"_s, u"session_start"_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(EventLog::scrub(row.input), row.expected);
    }
}

TEST(Scrub, short_id_keeps_six_characters_and_marks_empty)
{
    EXPECT_EQ(EventLog::shortId(u"abcdefgh"), u"abcdef"_s);
    EXPECT_EQ(EventLog::shortId(u"abcdef"), u"abcdef"_s);
    EXPECT_EQ(EventLog::shortId(u"abc"), u"abc"_s);
    EXPECT_EQ(EventLog::shortId(u""), u"—"_s);
    EXPECT_EQ(EventLog::shortId(QStringView()), u"—"_s);
}

TEST(Scrub, request_path_cuts_long_and_id_like_segments)
{
    const Row rows[] = {
        { "uuid", u"/v1/blobs/0f8e2c1a-1234-4cde-9abc-0123456789ab"_s, u"/v1/blobs/0f8e2c…"_s },
        { "full url with query", u"https://relay.example/v1/averyveryverylongname?x=1"_s, u"/v1/averyv…"_s },
        { "12 hex characters", u"/v1/keys/abcdef012345"_s, u"/v1/keys/abcdef…"_s },
        { "16 characters stay", u"/v1/abcdefghijklmnop"_s, u"/v1/abcdefghijklmnop"_s },
        { "17 characters are cut", u"/v1/abcdefghijklmnopq"_s, u"/v1/abcdef…"_s },
        { "capital hex is not id-like", u"/v1/ABCDEF012345"_s, u"/v1/ABCDEF012345"_s },
        { "root", u"/"_s, u""_s },
        { "empty", u""_s, u""_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(EventLog::path(row.input), row.expected);
    }
}

TEST(Scrub, error_text_is_type_and_one_scrubbed_line_of_160)
{
    EXPECT_EQ(EventLog::errText(std::runtime_error("boom")), u"runtime_error: boom"_s);
    EXPECT_EQ(
        EventLog::errText(errors::RelayDown("no route\nto bob@example.org")), u"RelayDown: no route to <email>"_s);
    EXPECT_EQ(EventLog::errText(u"TimeoutException", u"TimeoutException: after 5 s"), u"TimeoutException: after 5 s"_s);
    const QString longMessage = repeated(u"word "_s, 200);
    EXPECT_EQ(EventLog::errText(u"E", longMessage), u"E: "_s + longMessage.left(160) + u'…');
    EXPECT_EQ(EventLog::errText(u"E", longMessage.left(160)), u"E: "_s + longMessage.left(160));
}

TEST(Scrub, error_type_is_readable_and_only_our_own_exceptions_keep_their_text)
{
    struct ErrorRow {
        const char* name;
        std::function<void()> raise;
        QString type;
        QString ownText;
    };
    const ErrorRow rows[] = {
        { "ours", [] { throw errors::RelayDown("no route\nto bob@example.org"); }, u"RelayDown"_s,
            u"RelayDown: no route to <email>"_s },
        { "standard", [] { throw std::runtime_error("pin 1234"); }, u"runtime_error"_s, u"runtime_error"_s },
        // A parse error quotes the text it read.
        { "library", [] { [[maybe_unused]] const Json read = Json::parse(R"({"pin": 1234)"); }, u"parse_error"_s,
            u"parse_error"_s },
    };
    for (const ErrorRow& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            row.raise();
            FAIL() << "nothing thrown";
        } catch (const std::exception& error) {
            EXPECT_EQ(EventLog::errorType(error), row.type);
            EXPECT_EQ(EventLog::ownErrText(error), row.ownText);
        }
    }
}

} // namespace
} // namespace velkani::test
