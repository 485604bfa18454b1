// Public Echo records: lenient reading with the fields' defaults, the
// written forms, and the derived times.
#include "app/models/public_echo_records.h"
#include "tests/models/model_test_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velkani;

namespace {

using test::s;

// Reads public Echo posts, echoes and standings from JSON and checks their defaults, written form
// and derived times. Posts and echoes come back as an optional that is empty when a required key
// is missing or has the wrong type, while a standing falls back to its defaults. Round trips are
// compared through the written JSON.
EchoPost post(const char* json)
{
    const auto read = EchoPost::fromJson(Json::parse(json));
    EXPECT_TRUE(read.has_value()) << json;
    // The check above does not stop a function that returns a value, so a failed read goes on with
    // a default post instead of reading an empty optional.
    return read.value_or(EchoPost {});
}

} // namespace

TEST(EchoPost, fields_read_leniently_with_their_defaults)
{
    const EchoPost bare = post(R"({"id":"x"})");
    EXPECT_EQ(bare.id, s("x"));
    EXPECT_FALSE(bare.parent);
    EXPECT_EQ(bare.pn, QString());
    EXPECT_EQ(bare.body, QString());
    EXPECT_EQ(bare.amp + bare.views + bare.reverbs + bare.created, 0);
    EXPECT_FALSE(bare.removed);
    // An absent status means live, and only "pending" makes a post pending here.
    EXPECT_EQ(bare.status, s("live"));
    EXPECT_FALSE(bare.pending());
    EXPECT_FALSE(bare.title);
    EXPECT_TRUE(bare.media.isEmpty());
    EXPECT_FALSE(bare.hasLink);
    EXPECT_FALSE(bare.badge);

    struct Row {
        const char* name;
        const char* json;
        // Each row inspects just the field its JSON is about, so the fields can have different
        // types.
        std::function<void(const EchoPost&)> check;
    };
    // A title is trimmed, and a blank one counts as absent. Numbers in the media list become text,
    // a real count is cut to 3, and a null key acts like a missing one. The removed flag must be a
    // real boolean.
    const Row rows[] = {
        { "blank title", R"({"id":"x","title":"   "})", [](const EchoPost& p) { EXPECT_FALSE(p.title); } },
        { "padded title", R"({"id":"x","title":"  word "})", [](const EchoPost& p) { EXPECT_EQ(p.title, s("word")); } },
        { "real amp", R"({"id":"x","amp":3.9})", [](const EchoPost& p) { EXPECT_EQ(p.amp, 3); } },
        { "removed as text", R"({"id":"x","removed":"true"})", [](const EchoPost& p) { EXPECT_FALSE(p.removed); } },
        { "media number", R"({"id":"x","media":[5,"vid1"]})",
            [](const EchoPost& p) {
                EXPECT_EQ(p.media, (QStringList { s("5"), s("vid1") }));
            } },
        { "nulls", R"({"id":"x","parent":null,"amp":null,"status":null,"media":null})",
            [](const EchoPost& p) {
                EXPECT_FALSE(p.parent);
                EXPECT_EQ(p.amp, 0);
                EXPECT_EQ(p.status, s("live"));
            } },
        { "pending", R"({"id":"x","status":"pending","parent":"p1"})",
            [](const EchoPost& p) {
                EXPECT_TRUE(p.pending());
                EXPECT_EQ(p.parent, s("p1"));
            } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.check(post(row.json));
    }
    // The id must be present and be text, and the JSON must be an object; otherwise there is no
    // post.
    for (const char* broken : { R"({"body":"no id"})", R"({"id":7})", R"(["x"])" }) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(EchoPost::fromJson(Json::parse(broken)));
    }
}

TEST(EchoPost, written_form_keeps_order_and_leaves_out_nulls)
{
    EchoPost top = post(R"({"id":"x","body":"hi","created":5})");
    // Set to show that it does not reach the written form, which has no key for it.
    top.amplifiedByMe = true;
    // An absent parent is still written as null, while an absent title, badge or pav leaves its
    // key out.
    EXPECT_EQ(top.toJson().dump(),
        R"({"id":"x","parent":null,"pn":"","body":"hi","amp":0,"views":0,"reverbs":0,"removed":false,)"
        R"("status":"live","media":[],"has_link":false,"created":5})");
    const EchoPost full = post(
        R"({"id":"y","parent":"x","title":"T","badge":"gold","pav":"g:3","media":["m"],"has_link":true,"amp":2})");
    const EchoPost again = post(full.toJson().dump().c_str());
    EXPECT_EQ(again.toJson(), full.toJson());
    EXPECT_EQ(full.toJson()["title"], "T");
    EXPECT_EQ(full.toJson()["pav"], "g:3");
}

TEST(PublicEcho, defaults_required_keys_and_written_form)
{
    const auto bare = PublicEcho::fromJson(Json::parse(R"({"id":"E1","handle":"h"})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->halfLifeDays, 7);
    EXPECT_EQ(bare->review, s("new_voices"));
    EXPECT_FALSE(bare->avatar);
    EXPECT_FALSE(bare->lastPostAt());
    // The avatar and last post time have no key when they are absent, unlike the empty texts and
    // lists, which are written.
    EXPECT_EQ(bare->toJson().dump(),
        R"({"id":"E1","handle":"h","title":"","blurb":"","conductor":"","half_life_days":7,"closed":false,)"
        R"("posts":0,"reach":0,"review":"new_voices","pending":0,"topics":[],"created":"","mods":[]})");
    const auto full = PublicEcho::fromJson(Json::parse(
        R"({"id":"E1","handle":"h","avatar":"v2","last_post":9,"mods":["a"],"closed":true,"half_life_days":0})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(PublicEcho::fromJson(full->toJson())->toJson(), full->toJson());
    // The stored number is taken as milliseconds since the epoch.
    EXPECT_EQ(full->lastPostAt()->toMSecsSinceEpoch(), 9);
    // Both the id and the handle are required, and the handle must be text.
    for (const char* broken : { R"({"id":"E1"})", R"({"handle":"h"})", R"({"id":"E1","handle":3})" }) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(PublicEcho::fromJson(Json::parse(broken)));
    }
}

TEST(PublicEcho, creation_time_without_a_zone_is_utc)
{
    // An offset is taken off to reach UTC: 10:00 at +02:00 is 08:00 and 10:00 at -05:00 is 15:00.
    const std::pair<const char*, const char*> rows[] = {
        { "2026-03-01T10:00:00", "2026-03-01T10:00:00.000Z" },
        { "2026-03-01T10:00:00+02:00", "2026-03-01T08:00:00.000Z" },
        { "2026-03-01T10:00:00-05:00", "2026-03-01T15:00:00.000Z" },
        { "2026-03-01T10:00:00Z", "2026-03-01T10:00:00.000Z" },
    };
    for (const auto& [text, utc] : rows) {
        SCOPED_TRACE(text);
        PublicEcho e;
        e.created = QString::fromLatin1(text);
        ASSERT_TRUE(e.createdAt());
        // The closing Z appears only for a time held in UTC, so this checks the zone of the result
        // as well as the instant.
        EXPECT_EQ(e.createdAt()->toString(Qt::ISODateWithMs), QString::fromLatin1(utc));
    }
    // Text that is no time gives an empty result, not an epoch time.
    for (const char* bad : { "", "yesterday" }) {
        PublicEcho e;
        e.created = QString::fromLatin1(bad);
        EXPECT_FALSE(e.createdAt()) << bad;
    }
}

TEST(EchoStanding, reads_leniently_and_copies_with_an_avatar_change)
{
    const EchoStanding read = EchoStanding::fromJson(Json::parse(R"({"badge":"gold","posts":2.7,"avatar":"w:1"})"));
    EXPECT_EQ(read.badge, s("gold"));
    EXPECT_EQ(read.posts, 2);
    EXPECT_EQ(read.amps, 0);
    EXPECT_EQ(read.copyWith(s("w:2")).avatar, s("w:2"));
    // An empty avatar argument alone means "keep the present one", as the next check shows, so
    // removing it takes the second argument.
    EXPECT_FALSE(read.copyWith(std::nullopt, true).avatar);
    EXPECT_EQ(read.copyWith(std::nullopt), read);
    // JSON that is not an object gives a default standing, where the other two records would give
    // none.
    EXPECT_EQ(EchoStanding::fromJson(Json::parse("[]")), EchoStanding {});
}
