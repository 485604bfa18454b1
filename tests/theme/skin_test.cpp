/*
 * Pins down the JSON form in which two kinds of skin are stored, and the functions that edit them.
 * Text goes through decode into a skin and back through encode; members that can't be used are
 * dropped while the rest of the skin survives. The edits return a changed skin that can be
 * chained, and the order in which they are applied must affect neither equality nor the hash.
 */
#include "app/theme/chat_skin.h"
#include "app/theme/surface_skin.h"

#include <gtest/gtest.h>

using namespace velkani;

TEST(ChatSkin, stored_examples_round_trip_unchanged)
{
    // The result is compared as text and not as parsed JSON, so the order of the members and the
    // way characters are escaped count too.
    const char* stored[] = {
        R"({"p":"default"})",
        R"({"p":"custom","s":7,"r":33550045,"w":"dots","sp":{"text":23,"time":22},"ss":true})",
        R"({"p":"custom","s":1,"r":2,"b":16777216,"w":"none","k":3,"i":"C:\\pics\\a \"b\".png","sp":{"text":2,"time":1},"rp":{"border":4},"ss":false,"rs":true})",
        R"({"p":"theirs","i":"ünï\u0001"})",
    };
    for (const char* text : stored) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ChatSkin::decode(QString::fromUtf8(text)).encode(), QString::fromUtf8(text));
    }
    const ChatSkin example = ChatSkin::decode(QString::fromUtf8(stored[1]));
    // 33550045 is 0x1000000 + 0xFFEEDD. The lower 24 bits are the colour, which is returned
    // opaque.
    EXPECT_EQ(ChatSkin::colour(example.received), 0xFFFFEEDDu);
}

TEST(ChatSkin, unreadable_or_invalid_members_are_dropped_one_by_one)
{
    EXPECT_EQ(ChatSkin::decode({}).encode(), u"{\"p\":\"default\"}");
    EXPECT_TRUE(ChatSkin::decode(QStringLiteral("[1]")) == ChatSkin());
    EXPECT_TRUE(ChatSkin::decode(QStringLiteral("{not json")) == ChatSkin());
    // A readable object without "p" is taken as custom, unlike empty text, which gives the default
    // preset. With nothing set it still counts as default.
    const ChatSkin empty = ChatSkin::decode(QStringLiteral("{}"));
    EXPECT_EQ(empty.preset, u"custom");
    EXPECT_TRUE(empty.isDefault());

    // The same "w" member is dropped under the default preset and kept under the custom one. An
    // unknown name leaves the wallpaper unset.
    EXPECT_FALSE(ChatSkin::decode(QStringLiteral(R"({"p":"default","w":"none"})")).wallpaper);
    EXPECT_EQ(ChatSkin::decode(QStringLiteral(R"({"p":"custom","w":"none"})")).wallpaper, Wallpaper::none);
    EXPECT_FALSE(ChatSkin::decode(QStringLiteral(R"({"p":"custom","w":"stripes"})")).wallpaper);

    // Valid codes form two ranges. The small ones end at 23, and the custom ones start at
    // 16777216, which is 0x1000000. 33554432 is one past 0x1000000 + 0xFFFFFF. A real loses its
    // fraction before it is used, and text is refused even if it holds digits.
    const std::pair<const char*, std::optional<ColourCode>> codes[] = {
        { "24", std::nullopt },
        { "-1", std::nullopt },
        { "33554432", std::nullopt },
        { "16777216", 16777216 },
        { "5.9", 5 },
        { "\"5\"", std::nullopt },
        { "1e300", std::nullopt },
        { "18446744073709551615", std::nullopt },
    };
    for (const auto& [raw, code] : codes) {
        SCOPED_TRACE(raw);
        // The raw text is inserted without quotes and so becomes a JSON token of its own kind;
        // only the row that brings its own quotes is a string.
        EXPECT_EQ(ChatSkin::decode(QStringLiteral("{\"s\":%1}").arg(QString::fromUtf8(raw))).sent, code);
    }
    // An empty path, text in place of a boolean and an unknown part name are each ignored, and the
    // valid part next to them is kept.
    const ChatSkin mixed = ChatSkin::decode(QStringLiteral(R"({"i":"","ss":"true","sp":{"text":3,"shadow":4}})"));
    EXPECT_FALSE(mixed.image);
    EXPECT_FALSE(mixed.sentShadow);
    EXPECT_EQ(mixed.sentParts.size(), 1u);
    EXPECT_EQ(mixed.sentParts.get(BubblePart::text), 3);
}

TEST(ChatSkin, colour_helpers_and_readable_ink)
{
    EXPECT_EQ(ChatSkin::hex(0xFF0A0B0C), u"#0A0B0C");
    // Surrounding spaces are ignored and three digits are doubled, so #fff reads as FFFFFF. The #
    // is optional, but it may only stand in front.
    EXPECT_EQ(ChatSkin::parseHex(QStringLiteral("  #fff ")), 0xFFFFFFFFu);
    EXPECT_EQ(ChatSkin::parseHex(QStringLiteral("12#456")), std::nullopt);
    EXPECT_EQ(ChatSkin::parseHex(QStringLiteral("#GGGGGG")), std::nullopt);
    EXPECT_EQ(ChatSkin::parseHex(QStringLiteral("a1B2c3")), 0xFFA1B2C3u);
    // The alpha of the input is discarded, so both colours give one code and it reads back opaque.
    EXPECT_EQ(ChatSkin::custom(0x80FFEEDD), ChatSkin::custom(0xFFFFEEDD));
    EXPECT_EQ(ChatSkin::colour(ChatSkin::custom(0x80FFEEDD)), 0xFFFFEEDDu);
    EXPECT_EQ(ChatSkin::colour(23), 0xFFFFFFFFu);
    EXPECT_FALSE(ChatSkin::valid(std::nullopt));

    EXPECT_EQ(ChatSkin::inkOn(0xFFFFFFFF), 0xDD000000u);
    EXPECT_EQ(ChatSkin::inkOn(0xFF000000), 0xFFFFFFFFu);
    // The switch from white to dark ink falls between these two neighbouring greys.
    EXPECT_EQ(ChatSkin::inkOn(0xFF767676), 0xDD000000u);
    EXPECT_EQ(ChatSkin::inkOn(0xFF757575), 0xFFFFFFFFu);
}

TEST(ChatSkin, copies_clear_flags_and_order_free_equality)
{
    ChatSkin::Change change;
    change.sent = 3;
    // When a change both sets and clears a field, clearing wins.
    change.clearSent = true;
    change.received = 4;
    const ChatSkin copied = ChatSkin().withShadow(true, true).copyWith(change);
    EXPECT_FALSE(copied.sent);
    EXPECT_EQ(copied.received, 4);
    EXPECT_EQ(copied.sentShadow, true);
    EXPECT_EQ(copied.preset, u"custom");

    const ChatSkin a = ChatSkin().withPart(true, BubblePart::text, 1).withPart(true, BubblePart::time, 2);
    const ChatSkin b = ChatSkin().withPart(true, BubblePart::time, 2).withPart(true, BubblePart::text, 1);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Sent and received parts are kept apart, so equal parts on the other side make a different
    // skin.
    EXPECT_FALSE(a == ChatSkin().withPart(false, BubblePart::text, 1).withPart(false, BubblePart::time, 2));
    // Passing no code removes the part altogether, as if it had never been set.
    EXPECT_TRUE(a.withPart(true, BubblePart::time, std::nullopt) == ChatSkin().withPart(true, BubblePart::text, 1));
}

TEST(SurfaceSkin, stored_examples_round_trip_and_bad_members_drop)
{
    // An edge flag is written only when it is off: the first text has neither flag and reads as
    // both edges on.
    for (const char* text : { R"({"c":{}})", R"({"c":{"menuFill":5},"me":false})",
             R"({"c":{"menuFill":5,"searchEdge":16777216},"pe":false})" }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(SurfaceSkin::decode(QString::fromUtf8(text)).encode(), QString::fromUtf8(text));
    }
    const SurfaceSkin read = SurfaceSkin::decode(QStringLiteral(R"({"c":{"menuFill":5,"zz":3},"me":false})"));
    EXPECT_EQ(read.code(SurfacePart::menuFill), 5);
    EXPECT_FALSE(read.menuEdges);
    EXPECT_TRUE(read.popupEdges);
    EXPECT_EQ(read.encode(), u"{\"c\":{\"menuFill\":5},\"me\":false}");

    // Only a JSON false turns the edges off. A 0 or the text "false" leaves them on.
    EXPECT_TRUE(SurfaceSkin::decode(QStringLiteral(R"({"c":{},"me":0})")).menuEdges);
    EXPECT_TRUE(SurfaceSkin::decode(QStringLiteral(R"({"c":{},"me":"false"})")).menuEdges);
    // The limits are those of the chat skin, so 24 and 33554432 are dropped. 16777216 has no
    // colour bits set and reads as opaque black.
    const SurfaceSkin codes
        = SurfaceSkin::decode(QStringLiteral(R"({"c":{"menuFill":24,"menuText":33554432,"menuEdge":16777216}})"));
    EXPECT_EQ(codes.colours.size(), 1u);
    EXPECT_EQ(codes[SurfacePart::menuEdge], 0xFF000000u);
    EXPECT_TRUE(SurfaceSkin::decode({}).isDefault());
    EXPECT_EQ(SurfaceSkin::decode(QStringLiteral("nope")).encode(), u"{\"c\":{}}");
}

TEST(SurfaceSkin, edits_and_order_free_equality)
{
    const SurfaceSkin a = SurfaceSkin().withColour(SurfacePart::menuFill, 5).withColour(SurfacePart::popupFill, 7);
    // An invalid code clears the colour; the earlier 5 does not stay behind.
    EXPECT_EQ(a.withColour(SurfacePart::menuFill, 24).code(SurfacePart::menuFill), std::nullopt);
    EXPECT_EQ(a.withEdges(), a);
    const SurfaceSkin b = SurfaceSkin().withColour(SurfacePart::popupFill, 7).withColour(SurfacePart::menuFill, 5);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));

    // Both edges are off at first, so the reset of the menu group can be seen to bring back the
    // menu edges only and to leave the popup colour and edges alone.
    const SurfaceSkin edged = a.withEdges(false, false);
    const SurfaceSkin reset = edged.without(surfaceGroupParts(SurfaceGroup::menus), true);
    EXPECT_FALSE(reset.code(SurfacePart::menuFill));
    EXPECT_EQ(reset.code(SurfacePart::popupFill), 7);
    EXPECT_TRUE(reset.menuEdges);
    EXPECT_FALSE(reset.popupEdges);
}
