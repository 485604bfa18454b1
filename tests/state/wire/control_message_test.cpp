// The control message reader: flags, typed members and the controls that the
// format rules leave out.

#include "app/state/wire/control_message_reader.h"

#include <gtest/gtest.h>

namespace velkani {
namespace {

// Sender's account, own account and own device, in that order: a control that someone else sent to
// device dev-me. It is the default of read, so a test passes other parties just where the outcome
// depends on them.
const ControlParties kFromPeer { QStringLiteral("acct-bob"), QStringLiteral("acct-me"), QStringLiteral("dev-me") };

// The text is parsed before the reader sees it, so an empty result means the reader left out valid
// JSON, not that the JSON was broken.
std::optional<ReceivedControl> read(const char* json, const ControlParties& parties = kFromPeer)
{
    return readControl(Json::parse(json), parties);
}

TEST(ControlMessageReader, flags_count_only_when_exactly_true)
{
    // Neither 1 nor the string "true" is converted. A missing flag reads the same as an explicit
    // false, so a caller of flag cannot tell the two apart.
    const std::pair<const char*, bool> rows[] = {
        { R"({"op":"typing","on":true})", true },
        { R"({"op":"typing","on":1})", false },
        { R"({"op":"typing","on":"true"})", false },
        { R"({"op":"typing"})", false },
        { R"({"op":"typing","on":false})", false },
    };
    for (const auto& [json, on] : rows) {
        SCOPED_TRACE(json);
        const auto control = read(json);
        // A badly typed flag leaves the control itself readable. The assertion also guards the
        // dereference below it.
        ASSERT_TRUE(control.has_value());
        EXPECT_EQ(control->flag("on"), on);
    }
}

TEST(ControlMessageReader, controls_the_format_rules_ignore_are_left_out)
{
    // Sender and own account are equal here, which is what lets pres_sync through. From a peer the
    // same JSON is left out.
    const ControlParties fromMyOtherDevice { QStringLiteral("acct-me"), QStringLiteral("acct-me"),
        QStringLiteral("dev-me") };
    // With no own account known, even a sender named acct-me cannot be matched to it, so pres_sync
    // is left out.
    const ControlParties beforeSignIn { QStringLiteral("acct-me"), std::nullopt, std::nullopt };
    struct Row {
        const char* json;
        const ControlParties& parties;
        bool applies;
    };
    // For rekey, dev is required while sdev is optional: absent passes, but once present it must
    // equal the own device, and null counts as present. A story_react needs both a target and a
    // non-empty string emoji. An op the reader has no rule for passes, so callers must expect
    // unknown names.
    const Row rows[] = {
        { R"({"op":"rekey","dev":"d2","sdev":"dev-other"})", kFromPeer, false },
        { R"({"op":"rekey","dev":"d2","sdev":"dev-me"})", kFromPeer, true },
        { R"({"op":"rekey","dev":"d2"})", kFromPeer, true },
        { R"({"op":"rekey","dev":"d2","sdev":null})", kFromPeer, false },
        { R"({"op":"rekey","sdev":"dev-me"})", kFromPeer, false },
        // Eight UTF-16 code units (four emoji) pass; nine do not, though they are five characters.
        { R"({"op":"story_react","target":"s1","emoji":"👍👍👍👍"})", kFromPeer, true },
        { R"({"op":"story_react","target":"s1","emoji":"👍👍👍👍a"})", kFromPeer, false },
        { R"({"op":"story_react","target":"s1","emoji":""})", kFromPeer, false },
        { R"({"op":"story_react","target":"s1","emoji":5})", kFromPeer, false },
        { R"({"op":"story_react","emoji":"👍"})", kFromPeer, false },
        { R"({"op":"pres_sync","p":"all"})", kFromPeer, false },
        { R"({"op":"pres_sync","p":"all"})", fromMyOtherDevice, true },
        { R"({"op":"pres_sync","p":"all"})", beforeSignIn, false },
        { R"({"op":5})", kFromPeer, false },
        { R"({"target":"w1"})", kFromPeer, false },
        { R"(["op","typing"])", kFromPeer, false },
        { R"({"op":"future_op","x":1})", kFromPeer, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(read(row.json, row.parties).has_value(), row.applies);
    }
}

TEST(ControlMessageReader, typed_members_read_by_their_wire_type)
{
    // The empty string and the 7 are skipped one by one and the remaining ids keep their order.
    // The numeric target reads as absent without costing the whole control.
    const auto receipt = read(R"({"op":"rcpt","kind":"read","ids":["w1-a","",7,"w2-a"],"target":9})");
    ASSERT_TRUE(receipt.has_value());
    EXPECT_EQ(receipt->op(), QStringLiteral("rcpt"));
    EXPECT_EQ(receipt->text("kind"), QStringLiteral("read"));
    EXPECT_EQ(receipt->texts("ids"), QStringList({ QStringLiteral("w1-a"), QStringLiteral("w2-a") }));
    EXPECT_FALSE(receipt->target().has_value());

    // A fractional number loses its fraction, 3600.7 giving 3600, while digits inside a string are
    // not converted.
    EXPECT_EQ(read(R"({"op":"disappear","sec":3600.7})")->number("sec"), 3600);
    EXPECT_FALSE(read(R"({"op":"disappear","sec":"3600"})")->number("sec").has_value());

    // Without caps the list falls back to the single entry "sealed". A caps list replaces that
    // entry and is not added to it.
    EXPECT_EQ(read(R"({"op":"sealed","ek":"x"})")->capabilities(), QStringList({ QStringLiteral("sealed") }));
    EXPECT_EQ(read(R"({"op":"sealed","caps":["pv3","sb2"]})")->capabilities(),
        QStringList({ QStringLiteral("pv3"), QStringLiteral("sb2") }));
}

} // namespace
} // namespace velkani
