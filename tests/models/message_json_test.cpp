// JSON form of Message: the exact stored bytes, defaults, clamps and the
// forms written by older data.
#include "app/models/message.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace velkani;

namespace {

// Reads messages from JSON and writes them back, checking the exact text, the defaults for absent
// or wrongly typed keys, and the limits on numbers and times. Most tests parse a short literal
// through one helper and inspect the message, while the round-trip test takes its rows from a data
// file. That file is found through the VELKANI_SOURCE_DIR environment variable, which must name
// the source root before the tests run. Receipt times use 0 for "happened, time not recorded" and
// an empty value for "no such event".
QString dataPath(const char* name)
{
    return qEnvironmentVariable("VELKANI_SOURCE_DIR") + QStringLiteral("/tests/models/data/") + QLatin1String(name);
}

Message read(const char* json)
{
    return Message::fromJson(Json::parse(json));
}

} // namespace

TEST(MessageJson, id_only_map_writes_every_always_present_key_in_order)
{
    // Without a status key the status is read as 3, and a received message counts as seen at 0.
    // The receipt times of delivery and reading stay null but are still written.
    EXPECT_EQ(read(R"({"id":"x"})").toJson().dump(),
        R"({"id":"x","text":"","mine":false,"t":0,"sts":0,"dts":null,"rts":null,"sns":0,)"
        R"("vo":false,"vd":false,"st":3,"rr":false,"del":false,"ed":false,"mk":0})");
}

TEST(MessageJson, stored_messages_round_trip_byte_for_byte)
{
    QFile file(dataPath("messages.jsonl"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int rows = 0;
    while (!file.atEnd()) {
        // Trimming removes the line end, which is not part of the JSON and would break the
        // comparison with the written text.
        const std::string line = file.readLine().trimmed().toStdString();
        if (line.empty())
            continue;
        SCOPED_TRACE(line);
        ++rows;
        const Message m = Message::fromJson(Json::parse(line));
        // Compares text, so a changed key order or number format fails here even if the values are
        // the same.
        EXPECT_EQ(m.toJson().dump(), line);
        EXPECT_EQ(Message::fromJson(m.toJson()), m);
    }
    // An empty data file would otherwise pass without comparing anything.
    EXPECT_GT(rows, 0);
}

TEST(MessageJson, fields_without_a_key_come_back_empty)
{
    // The media path and gone flag, the per-person receipts and reactions, the labels and the link
    // preview are set here and lost in the round trip. Code that reloads a message must restore
    // them from elsewhere.
    Message m(QStringLiteral("l1"), true, QStringLiteral("hi"), 1000);
    m.setMediaPath(QStringLiteral("/store/ab.bin"));
    m.setMediaGone(true);
    m.readBy().insert(QStringLiteral("a"));
    m.deliveredBy().insert(QStringLiteral("a"));
    m.reactionsBy().insert(QStringLiteral("a"), QStringLiteral("🔥"));
    m.labels().append(QStringLiteral("work"));
    m.setLinkPreview(LinkPreview(QStringLiteral("https://a.example/"), QStringLiteral("a.example"), {}, {}));
    m.setForwardHops(4000);

    const Message back = Message::fromJson(m.toJson());
    EXPECT_FALSE(back.mediaPath());
    EXPECT_FALSE(back.mediaGone());
    EXPECT_TRUE(back.readBy().isEmpty());
    EXPECT_TRUE(back.deliveredBy().isEmpty());
    EXPECT_TRUE(back.reactionsBy().isEmpty());
    EXPECT_TRUE(back.labels().isEmpty());
    EXPECT_FALSE(back.linkPreview());
    EXPECT_EQ(back.sentAt(), 1000) << "an absent send time comes back as the local time";
    // The 4000 set above comes back at the cap of 999.
    EXPECT_EQ(back.forwardHops(), 999);
}

TEST(MessageJson, negative_forward_hops_are_stored_as_zero_and_not_written)
{
    Message m(QStringLiteral("l1"), true, QString(), 0);
    m.setForwardHops(-3);
    // The setter itself raises -3 to 0, before anything is written.
    EXPECT_EQ(m.forwardHops(), 0);
    EXPECT_FALSE(m.toJson().contains("fwd"));
    m.setForwardHops(3);
    // A positive count is written twice, as a flag and as an integer.
    EXPECT_EQ(m.toJson()["fwd"], true);
    EXPECT_EQ(m.toJson()["fwdn"].dump(), "3");
}

// Expected results of one JSON text. The hop count must hold both for the message read from it and
// for forwardHopsOfWire on the raw JSON.
struct NormaliseRow {
    const char* name;
    const char* json;
    MessageStatus status;
    MediaKind kind;
    int hops;
};

TEST(MessageJson, status_kind_and_forward_count_are_clamped_and_normalised)
{
    // Status is clamped to its range and read when absent or not a number. A kind above the range
    // becomes expression, one below it none. The forward count must be a JSON integer: 2.0 alone
    // gives 0, and with a true flag an unusable or zero count gives 1.
    const NormaliseRow rows[] = {
        { "status above range", R"({"id":"x","st":7})", MessageStatus::read, MediaKind::none, 0 },
        { "status below range", R"({"id":"x","st":-2})", MessageStatus::sending, MediaKind::none, 0 },
        { "fractional status truncates", R"({"id":"x","st":1.9})", MessageStatus::sent, MediaKind::none, 0 },
        { "status as text", R"({"id":"x","st":"2"})", MessageStatus::read, MediaKind::none, 0 },
        { "unknown kind", R"({"id":"x","mk":42})", MessageStatus::read, MediaKind::expression, 0 },
        { "negative kind", R"({"id":"x","mk":-1})", MessageStatus::read, MediaKind::none, 0 },
        { "huge real kind", R"({"id":"x","mk":1e300})", MessageStatus::read, MediaKind::expression, 0 },
        { "forward count capped", R"({"id":"x","fwdn":5000})", MessageStatus::read, MediaKind::none, 999 },
        { "zero count with flag", R"({"id":"x","fwdn":0,"fwd":true})", MessageStatus::read, MediaKind::none, 1 },
        { "real count is no integer", R"({"id":"x","fwdn":2.0})", MessageStatus::read, MediaKind::none, 0 },
        { "real count with flag", R"({"id":"x","fwdn":2.5,"fwd":true})", MessageStatus::read, MediaKind::none, 1 },
        { "flag as text", R"({"id":"x","fwd":"true"})", MessageStatus::read, MediaKind::none, 0 },
        { "count beyond 64 bits", R"({"id":"x","fwdn":18446744073709551615})", MessageStatus::read, MediaKind::none,
            999 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Message m = read(row.json);
        EXPECT_EQ(m.status(), row.status);
        EXPECT_EQ(m.mediaKind(), row.kind);
        EXPECT_EQ(m.forwardHops(), row.hops);
        EXPECT_EQ(Message::forwardHopsOfWire(Json::parse(row.json)), row.hops);
    }
}

TEST(MessageJson, wrongly_typed_members_take_their_defaults_without_throwing)
{
    const Message m = read(R"({"id":5,"text":7,"mine":1,"t":"1000","sts":"x","vo":"true","w":12,)"
                           R"("ab":3,"ai":"1","sz":"big","exp":null,"pm":[1],"dts":"soon","sys":1})");
    EXPECT_EQ(m.id(), QString());
    EXPECT_EQ(m.text(), QString());
    EXPECT_FALSE(m.mine());
    EXPECT_EQ(m.t(), 0);
    // The unreadable send time falls back to the local time, which is itself 0 because its value
    // is text.
    EXPECT_EQ(m.sentAt(), 0);
    EXPECT_FALSE(m.viewOnce());
    EXPECT_FALSE(m.wireId());
    EXPECT_FALSE(m.albumId());
    EXPECT_FALSE(m.albumIdx());
    EXPECT_FALSE(m.mediaSize());
    EXPECT_EQ(m.expiresAt(), 0);
    EXPECT_EQ(m.perms(), 0);
    EXPECT_FALSE(m.deliveredAt()) << "a present but unreadable receipt time is no time";
    EXPECT_FALSE(m.system());
    // JSON that is not an object reads like a message with an empty id and nothing else.
    EXPECT_EQ(read("[1,2]").toJson().dump(), read(R"({"id":""})").toJson().dump());
}

TEST(MessageJson, numbers_truncate_and_times_outside_the_range_are_dropped)
{
    // The send time is one millisecond beyond the lower limit. Fractions are cut toward zero, so
    // -0.5 becomes 0 and 2.7 becomes 2.
    const Message m = read(R"({"id":"x","t":1500.9,"sts":-8640000000000001,"sz":-0.5,"ai":2.7,"exp":12.5})");
    EXPECT_EQ(m.t(), 1500);
    EXPECT_EQ(m.sentAt(), 1500) << "an out-of-range send time falls back to the local time";
    EXPECT_EQ(m.mediaSize(), 0);
    EXPECT_EQ(m.albumIdx(), 2);
    EXPECT_EQ(m.expiresAt(), 12);
    // The limit itself is still accepted; one millisecond more drops the time to 0.
    EXPECT_EQ(read(R"({"id":"x","t":8640000000000000})").t(), 8640000000000000);
    EXPECT_EQ(read(R"({"id":"x","t":8640000000000001})").t(), 0);
}

// In the expected times, 0 means the event is known but its time is not, and an empty value means
// no event.
struct ReceiptRow {
    const char* name;
    const char* json;
    std::optional<qint64> delivered;
    std::optional<qint64> readAt;
    std::optional<qint64> seen;
};

TEST(MessageJson, receipt_times_of_older_data_are_recognised)
{
    // A missing key is filled in from the status for own messages: status 2 implies delivered,
    // status 3 delivered and read. A key that is present wins, even when null. A received message
    // without a seen key counts as seen, unless it is a system notice.
    const ReceiptRow rows[] = {
        { "only id: received, seen at epoch", R"({"id":"x"})", std::nullopt, std::nullopt, 0 },
        { "own delivered without key", R"({"id":"x","mine":true,"st":2})", 0, std::nullopt, std::nullopt },
        { "own read without keys", R"({"id":"x","mine":true,"st":3})", 0, 0, std::nullopt },
        { "own read clamped from 9", R"({"id":"x","mine":true,"st":9})", 0, 0, std::nullopt },
        { "own sent", R"({"id":"x","mine":true,"st":1})", std::nullopt, std::nullopt, std::nullopt },
        { "null delivered key", R"({"id":"x","mine":true,"st":2,"dts":null})", std::nullopt, std::nullopt,
            std::nullopt },
        { "system notice not seen", R"({"id":"x","sys":true})", std::nullopt, std::nullopt, std::nullopt },
        { "explicit times win", R"({"id":"x","mine":true,"st":3,"dts":5,"rts":6.8})", 5, 6, std::nullopt },
        { "received with null seen", R"({"id":"x","sns":null})", std::nullopt, std::nullopt, std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Message m = read(row.json);
        EXPECT_EQ(m.deliveredAt(), row.delivered);
        EXPECT_EQ(m.readAt(), row.readAt);
        EXPECT_EQ(m.seenAt(), row.seen);
    }
}

TEST(MessageJson, epoch_marker_survives_writing_and_reading)
{
    Message m(QStringLiteral("x"), true, QString(), 0);
    // Zero must be written as 0 and not as null, or the delivery would be lost on reading.
    m.setDeliveredAt(0);
    const Message back = Message::fromJson(m.toJson());
    EXPECT_TRUE(back.deliveredAt() && Message::isUnrecorded(*back.deliveredAt()));
    EXPECT_FALSE(back.readAt());
    EXPECT_FALSE(Message::isUnrecorded(1));
}

TEST(MessageJson, enum_values_have_their_textual_form)
{
    EXPECT_EQ(toString(MessageStatus::read), QStringLiteral("MessageStatus.read"));
    EXPECT_EQ(toString(MessageStatus::sending), QStringLiteral("MessageStatus.sending"));
    EXPECT_EQ(toString(MediaKind::image), QStringLiteral("MediaKind.image"));
    EXPECT_EQ(toString(MediaKind::expression), QStringLiteral("MediaKind.expression"));
}
