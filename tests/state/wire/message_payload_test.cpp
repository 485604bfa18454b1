// The message payload format: writers against fixed texts, and the reader's
// strict and lenient members, kinds and derived values.

#include "app/state/wire/control_message.h"
#include "app/state/wire/message_payload.h"
#include "app/state/wire/message_payload_reader.h"
#include "tests/support/python_oracle.h"

#include <QFile>

#include <map>

#include <gtest/gtest.h>

namespace velkani {
namespace {

// name -> the exact bytes of data/writer_fixtures.txt.
std::map<QString, QByteArray> writerFixtures()
{
    QFile file(test::sourceDir() + QStringLiteral("/tests/state/wire/data/writer_fixtures.txt"));
    std::map<QString, QByteArray> out;
    // A missing file is reported here and yields an empty map, so the writer test then also fails
    // at its lookup instead of passing with nothing compared.
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no writer fixtures";
        return out;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype blank = line.indexOf(' ');
        // Skips comments, lines without a blank (index -1) and lines that start with one (index
        // 0), since these have no name.
        if (line.startsWith('#') || blank < 1)
            continue;
        // The split is at the first blank, so later blanks belong to the content. Nothing is
        // trimmed: a trailing blank or carriage return in the file would count as payload bytes. A
        // repeated name keeps its last line.
        out[QString::fromLatin1(line.left(blank))] = line.mid(blank + 1);
    }
    return out;
}

// For payloads that must be accepted. A drop is recorded as a failure and a default payload is
// returned, so the caller carries on and its own expectations may fail as well.
ReceivedPayload readOrFail(const char* json, bool fromOwnAccount = false)
{
    const auto read = readMessagePayload(QByteArray(json), fromOwnAccount);
    if (!read) {
        ADD_FAILURE() << "dropped: " << json;
        return {};
    }
    return *read;
}

// Used by both the writer and the reader test, so the same values are checked against fixed bytes
// and then read back. Changing a value or the order of the calls here means changing the "text"
// fixture and the reader's expectations too.
MessagePayload textPayload()
{
    const auto preview = LinkPreview::fromJson(Json { { "u", "https://example.org/a" }, { "t", "A page" } });
    const std::optional<QString> reply = QStringLiteral("earlier");
    const std::optional<QString> replyWire = QStringLiteral("w17-dev");
    MessagePayload payload;
    payload.set("mid", QStringLiteral("w1792666012-abcdEFGH"))
        .set("text", QStringLiteral("Grüße 👋 \"quoted\""))
        .setViewOnce(true)
        .setText("reply", reply)
        .setText("rw", replyWire)
        .setForwardHops(3)
        .setLinkPreview(preview)
        .set("h", QStringLiteral("alice"))
        .set("pa", QStringLiteral("tok1"))
        .setDeniedPerms(kDenySave | kDenyCopy)
        .setTtl(30)
        .setSentTime(1792666012345, reply, replyWire);
    return payload;
}

TEST(MessagePayloadWriter, writers_give_the_fixture_bytes)
{
    const std::optional<QString> none;
    MessagePayload group;
    // False and zero go through the same setters as real values, so the fixture also settles what
    // those setters write for them. Both reply values are absent in this one.
    group.setGroup(QStringLiteral("g-7"), 4)
        .set("mid", QStringLiteral("w9-dev"))
        .set("text", QStringLiteral("hello all"))
        .setViewOnce(false)
        .setForwardHops(0)
        .set("h", QStringLiteral("alice"))
        .setDeniedPerms(kDenyForward)
        .setTtl(0)
        .set("en", QStringLiteral("tag-x"))
        .set("ep", QStringLiteral("w3-dev"))
        .setSentTime(1792666012000, none, none);

    MessagePayload media;
    // The media object is set after the sent time. The comparison is by bytes, so this order of
    // calls matters as much as the values.
    media.set("mid", QStringLiteral("w10-dev"))
        .set("h", QStringLiteral("alice"))
        .setSentTime(1792666012000, QStringLiteral("look"), QStringLiteral("w8-dev"))
        .set("media",
            Json { { "kind", "image" }, { "blobId", "b1" }, { "key", "k1" }, { "contentType", "image/jpeg" },
                { "size", 1024 } });

    // A control is built separately and wrapped into a payload at the end: envelope takes the
    // sender's handle, groupEnvelope the group and its number. The empty handle for typing has a
    // fixture of its own.
    const ControlMessage receipt
        = ControlMessage(QStringLiteral("rcpt")).set("kind", "read").set("ids", Json::array({ "w1-a", "w2-a" }));
    const ControlMessage typing = ControlMessage(QStringLiteral("typing")).set("on", true);
    const ControlMessage react = ControlMessage(QStringLiteral("react")).set("target", "w9-dev").set("emoji", "🎉");

    // Each name must equal the first word of a fixture line.
    const std::pair<const char*, QByteArray> rows[] = {
        { "text", textPayload().encode() },
        { "group_text", group.encode() },
        { "media", media.encode() },
        { "control", receipt.envelope(QStringLiteral("alice")).encode() },
        { "control_without_handle", typing.envelope(QString()).encode() },
        { "group_control", react.groupEnvelope(QStringLiteral("g-7"), 4).encode() },
    };
    const auto fixtures = writerFixtures();
    for (const auto& [name, bytes] : rows) {
        SCOPED_TRACE(name);
        // Checked first because at throws for an unknown name, which would end the test without a
        // clear message.
        ASSERT_TRUE(fixtures.contains(QString::fromLatin1(name)));
        EXPECT_EQ(bytes.toStdString(), fixtures.at(QString::fromLatin1(name)).toStdString());
    }
}

TEST(MessagePayloadReader, the_reader_gives_back_what_the_text_writer_set)
{
    // The encoded bytes are a temporary that lives until the end of this statement, long enough
    // for the reader to copy from the pointer.
    const ReceivedPayload read = readOrFail(textPayload().encode().constData());
    EXPECT_EQ(read.kind, PayloadKind::text);
    EXPECT_EQ(read.text, QStringLiteral("Grüße 👋 \"quoted\""));
    EXPECT_EQ(read.wireId, QStringLiteral("w1792666012-abcdEFGH"));
    EXPECT_TRUE(read.viewOnce);
    EXPECT_EQ(read.replyText, QStringLiteral("earlier"));
    EXPECT_EQ(read.replyWire, QStringLiteral("w17-dev"));
    EXPECT_EQ(read.forwardHops, 3);
    ASSERT_TRUE(read.linkPreview.has_value());
    EXPECT_EQ(read.linkPreview->host(), QStringLiteral("example.org"));
    // The denied permissions are bits in one number, so both flags must survive the round trip
    // together.
    EXPECT_EQ(read.deniedPerms, kDenySave | kDenyCopy);
    EXPECT_EQ(read.ttl, 30);
    EXPECT_EQ(read.sentMs, 1792666012345);
    EXPECT_EQ(read.handle, QStringLiteral("alice"));
    EXPECT_EQ(read.preAuth, QStringLiteral("tok1"));
}

TEST(MessagePayloadReader, a_strict_member_of_another_type_drops_the_message)
{
    // One wrong type loses the whole message, even when its text is fine. Null is a wrong type for
    // h, 1.5 is no valid ttl although it is a number, and an array does not pass for the grp
    // object. The last row is valid JSON in shape but holds a byte that UTF-8 does not allow.
    const char* rows[] = {
        R"({"text":5})",
        R"({"mid":7,"text":"hi"})",
        R"({"text":"hi","ttl":1.5})",
        R"({"text":"hi","ttl":"30"})",
        R"({"media":"x"})",
        R"({"text":"hi","h":null})",
        R"({"grp":[],"text":"hi"})",
        R"({"ctl":"typing"})",
        R"({"text":"hi","poll":["a","b"]})",
        "not json",
        "{\"text\":\"\xff\"}",
    };
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(readMessagePayload(QByteArray(row), false).has_value());
    }
}

TEST(MessagePayloadReader, lenient_members_of_another_type_count_as_absent)
{
    // The opposite policy: the message stays and each bad member falls back to its default. The 0
    // for sv is not taken as false, so it denies nothing.
    const ReceivedPayload read = readOrFail(R"({"text":"hi","vo":"yes","sts":"soon","lp":"x","fwd":"true","sv":0})");
    EXPECT_FALSE(read.viewOnce);
    EXPECT_FALSE(read.sentMs.has_value());
    EXPECT_FALSE(read.linkPreview.has_value());
    EXPECT_EQ(read.forwardHops, 0);
    EXPECT_EQ(read.deniedPerms, 0);
}

TEST(MessagePayloadReader, forward_hops_ttl_and_denied_permissions_follow_their_rules)
{
    struct Row {
        const char* json;
        int hops;
        qint64 perms;
        std::optional<qint64> ttl;
    };
    // The hop count is capped, 5000 giving 999, and fwd true counts as at least one hop even when
    // fwdn is 0. Without fwd, fwdn stands by itself. A permission is denied just by an exact
    // false: sv and cp together give 5, fw alone gives 2, and null or true add nothing. A ttl of
    // zero or less reads as no ttl.
    const Row rows[] = {
        { R"({"fwd":true,"fwdn":5000})", 999, 0, std::nullopt },
        { R"({"fwd":true,"fwdn":0})", 1, 0, std::nullopt },
        { R"({"fwd":false,"fwdn":0})", 0, 0, std::nullopt },
        { R"({"fwdn":2})", 2, 0, std::nullopt },
        { R"({"sv":null})", 0, 0, std::nullopt },
        { R"({"sv":false,"cp":false})", 0, 5, std::nullopt },
        { R"({"sv":true,"fw":false})", 0, 2, std::nullopt },
        { R"({"ttl":0})", 0, 0, std::nullopt },
        { R"({"ttl":-5})", 0, 0, std::nullopt },
        { R"({"ttl":86400})", 0, 0, 86400 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        const ReceivedPayload read = readOrFail(row.json);
        EXPECT_EQ(read.forwardHops, row.hops);
        EXPECT_EQ(read.deniedPerms, row.perms);
        EXPECT_EQ(read.ttl, row.ttl);
    }
}

TEST(MessagePayloadReader, the_first_kind_in_receiving_order_decides)
{
    struct Row {
        const char* json;
        bool fromOwnAccount;
        PayloadKind kind;
    };
    // Each row holds two competing members, so swapping two checks in the reader shows up here. ss
    // and xf count just from the own account: from anyone else the first falls through to text and
    // the second to control. A group wins over a control, a story over its media, a location over
    // a payment and a payment over media.
    const Row rows[] = {
        { R"({"ss":{},"grp":{}})", true, PayloadKind::selfSync },
        { R"({"ss":{},"text":"hi"})", false, PayloadKind::text },
        { R"({"xf":{},"ctl":{}})", true, PayloadKind::transfer },
        { R"({"xf":{},"ctl":{}})", false, PayloadKind::control },
        { R"({"ctl":{},"grp":{}})", false, PayloadKind::group },
        { R"({"media":{},"story":{}})", false, PayloadKind::story },
        { R"({"pay":{},"loc":{}})", false, PayloadKind::location },
        { R"({"media":{},"pay":{}})", false, PayloadKind::payment },
        { R"({"media":{}})", false, PayloadKind::media },
        { R"({"text":"hi","poll":{"q":"?","o":["a","b"]}})", false, PayloadKind::text },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(readOrFail(row.json, row.fromOwnAccount).kind, row.kind);
    }
}

TEST(MessagePayloadReader, polls_exist_only_in_groups_with_two_to_ten_options)
{
    // The message is still accepted in both cases and just the poll is missing: once for lack of a
    // group, once because a single option is too few.
    EXPECT_FALSE(readOrFail(R"({"text":"hi","poll":{"q":"?","o":["a","b"]}})").poll.has_value());
    EXPECT_FALSE(readOrFail(R"({"grp":{},"poll":{"q":"?","o":["a"]}})").poll.has_value());

    // Too many options do not void the poll. Of the eleven given the first ten are kept, so the
    // last one is "10" and "11" is gone.
    const ReceivedPayload read = readOrFail(
        R"({"grp":{},"poll":{"q":"Lunch?","o":["1","2","3","4","5","6","7","8","9","10","11"],"a":true}})");
    ASSERT_TRUE(read.poll.has_value());
    EXPECT_EQ(read.poll->question, QStringLiteral("Lunch?"));
    EXPECT_EQ(read.poll->options.size(), 10);
    EXPECT_EQ(read.poll->options.last(), QStringLiteral("10"));
    EXPECT_TRUE(read.poll->anonymous);
}

TEST(MessagePayloadReader, a_json_value_other_than_an_object_is_a_text_of_its_text_form)
{
    // A JSON string gives its content without the quotes, while a number or list gives its JSON
    // text. Input that is not JSON at all does not get this treatment and is dropped.
    const std::pair<const char*, const char*> rows[]
        = { { R"("just words")", "just words" }, { "42", "42" }, { "[1,2]", "[1,2]" } };
    for (const auto& [json, text] : rows) {
        SCOPED_TRACE(json);
        const ReceivedPayload read = readOrFail(json);
        EXPECT_EQ(read.kind, PayloadKind::text);
        EXPECT_EQ(read.text, QString::fromUtf8(text));
        // A bare value has no members, so there is no mid to read and the message arrives without
        // a wire id.
        EXPECT_FALSE(read.wireId.has_value());
    }
}

} // namespace
} // namespace velkani
