// Contacts, conversations, groups, Echo metadata, circles and reply refs.
#include "app/models/circle_def.h"
#include "app/models/conversation.h"
#include "app/models/reply_ref.h"
#include "tests/models/model_test_support.h"

#include <gtest/gtest.h>

using namespace velkani;

namespace {

using test::s;

// Checks the model types as plain values built in memory, with no window, storage or fixture.
// Small builders supply a contact and a group whose fields the expected values rely on, and
// rule-like behaviour is checked through tables whose rows are traced by their input. JSON is
// compared as dumped text, so the order of keys and the absence of optional ones count as much as
// the values.
Contact person(const char* id)
{
    return Contact(s(id), s("Asha"), s("asha"));
}

// The member list names "a" twice on purpose: the JSON test shows that the duplicate is kept, and
// the membership test that leaving out "a" drops both entries.
Group group(QString description = {})
{
    return Group(s("G1"), s("Trek"), { s("a"), s("b"), s("a"), s("c") }, { s("a") }, 1, s("a"), description);
}

} // namespace

TEST(Contact, id_tells_the_kind_of_chat)
{
    // The kind depends on how the id starts, colon included: "g:f:1" is a group although "f:"
    // follows, "f:" alone is already a focus chat, and "gabc" is none of the three.
    struct Row {
        const char* id;
        bool group, focus, saved;
    } rows[] = {
        { "g:9f2c", true, false, false },
        { "g:f:1", true, false, false },
        { "f:notes", false, true, false },
        { "f:", false, true, false },
        { "saved-self", false, false, true },
        { "gabc", false, false, false },
        { "acc_7Qx2", false, false, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const Contact c = person(row.id);
        EXPECT_EQ(c.isGroup(), row.group);
        EXPECT_EQ(c.isFocus(), row.focus);
        EXPECT_EQ(c.isSaved(), row.saved);
    }
}

TEST(Contact, initials_of_names)
{
    // Two or more words give the first letters of the first and last word, so "anna  maria  lopez"
    // is AL. One word gives up to its first two letters, and a blank name gives a question mark.
    // Runs of spaces and tabs count as one gap, and upper-casing covers letters beyond ASCII.
    struct Row {
        const char* name;
        const char* initials;
    } rows[] = {
        { "   ", "?" },
        { "", "?" },
        { "a", "A" },
        { "bob", "BO" },
        { "anna  maria  lopez", "AL" },
        { " ravi\tkumar ", "RK" },
        { "émile zola", "ÉZ" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Contact::initialsOf(s(row.name)), s(row.initials));
    }
    EXPECT_EQ(person("x").initials(), s("AS"));
}

TEST(Contact, changes_build_a_new_contact_and_keep_the_rest)
{
    // The optional fields are filled in as well, so a change that dropped one of them would break
    // the equality below.
    const Contact c(s("acc_1"), s("Asha"), s("asha"), true, s("acc_1"), true);
    const Contact renamed = c.withNickname(s("Asha K"));
    EXPECT_EQ(c.nickname(), s("Asha"));
    EXPECT_EQ(renamed.nickname(), s("Asha K"));
    // Renaming back must give an equal contact, which proves that withNickname carried over the
    // other fields that equality covers.
    EXPECT_EQ(renamed.withNickname(s("Asha")), c);
    EXPECT_FALSE(c.withOnline(false).online());
    EXPECT_EQ(c.withAccountId(std::nullopt).handle(), s("asha"));
}

TEST(Conversation, last_and_last_arrival)
{
    Conversation empty(person("acc_1"), {});
    EXPECT_FALSE(empty.last());
    EXPECT_FALSE(empty.lastArrival());
    EXPECT_TRUE(empty.historyComplete());

    QList<Message> messages;
    // The times are out of order and 9 appears twice: lastArrival() takes the greatest time, while
    // last() goes by position and gives "d" with time 3.
    for (const auto& [id, t] : { std::pair { "a", 5 }, { "b", 9 }, { "c", 9 }, { "d", 3 } })
        messages.append(Message(s(id), false, {}, t));
    const Conversation c(person("acc_1"), messages);
    EXPECT_EQ(c.lastArrival(), 9);
    EXPECT_EQ(c.last()->id(), s("d"));
}

TEST(Conversation, group_typing_follows_the_typing_members)
{
    Conversation c(Contact(Group::convIdFor(s("G1")), s("Trek"), {}), {});
    c.addTypingMember(s("a"));
    c.addTypingMember(s("b"));
    c.removeTypingMember(s("a"));
    // "b" is still typing after "a" stopped; the flag falls only when the last member is removed.
    EXPECT_TRUE(c.typing());
    c.removeTypingMember(s("b"));
    EXPECT_FALSE(c.typing());
    EXPECT_TRUE(c.typingMembers().isEmpty());
}

TEST(Group, json_writes_optional_keys_only_when_they_hold_something)
{
    // Empty description, avatar and pins, zero flags, a false ended and a missing echo all leave
    // their keys out.
    EXPECT_EQ(group().toJson().dump(),
        R"({"gid":"G1","name":"Trek","members":["a","b","a","c"],"admins":["a"],"epoch":1,"by":"a"})");
    Group g = group(s("weekend plans"));
    g.setAvatarPath(s("/store/g1.bin"));
    g.setEnded(true);
    g.setPins({ s("w1") });
    g.setFlags(6);
    g.setEcho(EchoMeta(s("trek_club"), s("k1"), { s("hills") }, s("G0")));
    // The adjacent literals join into one string, so moving a key in toJson() fails here even when
    // the values stay right. Inside echo, "v" comes before "tp".
    EXPECT_EQ(g.toJson().dump(),
        R"({"gid":"G1","name":"Trek","members":["a","b","a","c"],"admins":["a"],"epoch":1,"by":"a",)"
        R"("desc":"weekend plans","avp":"/store/g1.bin","ended":true,"pins":["w1"],"flags":6,)"
        R"("echo":{"hd":"trek_club","k":"k1","v":"G0","tp":["hills"]}})");
}

TEST(Group, membership_and_option_bits)
{
    Group g = group();
    EXPECT_EQ(g.othersExcept(s("a")), (QStringList { s("b"), s("c") }));
    EXPECT_TRUE(g.isMember(s("c")));
    EXPECT_FALSE(g.isAdmin(s("b")));
    EXPECT_EQ(g.convId(), s("g:G1"));
    // 6 is binary 110 and the polls option is the lowest bit, so setting it gives 7 and clearing
    // it gives 6 again, with the other two bits untouched.
    g.setFlags(6);
    g.setPollsAdminsOnly(true);
    EXPECT_EQ(g.flags(), 7);
    EXPECT_TRUE(g.pollsAdminsOnly());
    g.setPollsAdminsOnly(false);
    EXPECT_EQ(g.flags(), 6);
}

TEST(EchoMeta, reads_only_valid_metadata_and_never_sends_via)
{
    // An empty handle, a key that is not text or a value that is not an object rejects the whole
    // metadata.
    EXPECT_FALSE(EchoMeta::fromJson(Json::parse(R"({"hd":"","k":"k"})")));
    EXPECT_FALSE(EchoMeta::fromJson(Json::parse(R"({"hd":"h","k":5})")));
    EXPECT_FALSE(EchoMeta::fromJson(Json::parse(R"(["hd","k"])")));
    // Optional fields are read leniently instead: the 3 among the topics is skipped, and the wrong
    // type for "v" does not reject the rest.
    const auto e = EchoMeta::fromJson(Json::parse(R"({"hd":"h","k":"k","tp":["hills",3,"rivers"],"v":7})"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->topics(), (QStringList { s("hills"), s("rivers") }));
    EXPECT_FALSE(e->via()) << "a non-text via reads as none";
    EXPECT_TRUE(EchoMeta::fromJson(Json::parse(R"({"hd":"h","k":"k","tp":"x"})"))->topics().isEmpty());

    // The via value is kept in toJson(), so the stored form reads back equal, but toWire() leaves
    // it out.
    const EchoMeta full(s("h"), s("k"), {}, s("G0"));
    EXPECT_EQ(full.toJson().dump(), R"({"hd":"h","k":"k","v":"G0"})");
    EXPECT_EQ(full.toWire().dump(), R"({"hd":"h","k":"k"})");
    EXPECT_EQ(EchoMeta::fromJson(full.toJson()), full);
}

TEST(EchoMeta, handle_normalisation)
{
    // Outer whitespace and leading colons go first, then letters are lowered and the rest is
    // checked. ":ab" fails because two characters remain, 24 letters pass and 25 do not, and a
    // hyphen or an inner colon is refused.
    struct Row {
        const char* input;
        std::optional<const char*> out;
    } rows[] = {
        { "  ::Trek_Club ", "trek_club" },
        { ":ab", std::nullopt },
        { "abcdefghijklmnopqrstuvwxy", std::nullopt },
        { "abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuvwx" },
        { "trek-club", std::nullopt },
        { "a:bc", std::nullopt },
        { "abc\n", "abc" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        const auto got = EchoMeta::normalizeHandle(s(row.input));
        EXPECT_EQ(got.has_value(), row.out.has_value());
        // A mismatch was already recorded above; this guard keeps an empty optional from being
        // dereferenced.
        if (got && row.out) {
            EXPECT_EQ(*got, s(*row.out));
        }
    }
}

TEST(CircleDef, json_form_and_lenient_reading)
{
    // The id is not part of the JSON, so fromJson() takes it as a separate argument.
    EXPECT_EQ(CircleDef(s("c1"), s("Family")).toJson().dump(), R"({"n":"Family"})");
    EXPECT_EQ(CircleDef(s("c1"), s("F"), 3, true, true).toJson().dump(), R"({"n":"F","ds":3,"pr":true,"mu":true})");
    // The number 42 becomes the name "42" and 2.9 is cut to 2, but "pr" must be a real true, so 1
    // reads as false.
    const CircleDef read = CircleDef::fromJson(s("c2"), Json::parse(R"({"n":42,"ds":2.9,"pr":1,"mu":true})"));
    EXPECT_EQ(read, CircleDef(s("c2"), s("42"), 2, false, true));
    // A "ds" that is text falls back to the default, and a missing name reads as empty.
    EXPECT_EQ(CircleDef::fromJson(s("c3"), Json::parse(R"({"ds":"x"})")), CircleDef(s("c3"), QString()));
}

TEST(ReplyRef, needs_a_quoted_text)
{
    // An id without text gives no reference, while text without an id still does.
    EXPECT_FALSE(ReplyRef::of(std::nullopt, s("w1")));
    EXPECT_EQ(ReplyRef::of(s("hi"), std::nullopt), (ReplyRef { s("hi"), std::nullopt }));
}
