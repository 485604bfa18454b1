// Message order, the bound on claimed send times and relay timestamps.
#include "app/models/message_clock.h"
#include "tests/models/model_test_support.h"

#include <gtest/gtest.h>

using namespace velkani;

namespace {

// Checks how MessageClock sorts messages, finds where a new one belongs, limits the send time a
// sender claims and reads relay timestamps. The helper builds a message with a local time and, if
// given, a separate send time, so the two orders can disagree. Times are milliseconds since the
// epoch, and a fixed "now" is passed in, which keeps the results independent of the real clock.
Message msg(const char* id, qint64 t, std::optional<qint64> sentAt = std::nullopt)
{
    Message m(QString::fromLatin1(id), false, QString(), t);
    m.setSentAt(sentAt);
    return m;
}

using test::ids;

constexpr qint64 kNow = 1714557600000; // 2024-05-01T10:00:00Z

} // namespace

TEST(MessageClock, ties_break_by_id_as_text_not_as_number)
{
    // With equal times the ids are compared as text, and "m10" sorts before "m9" because 1 comes
    // before 9.
    EXPECT_LT(MessageClock::compare(msg("m10", 5), msg("m9", 5), MessageOrder::sent), 0);
    EXPECT_EQ(MessageClock::compare(msg("m9", 5), msg("m9", 5), MessageOrder::sent), 0);
    // Time decides first: 6 is later than 5, although "a" sorts before "b".
    EXPECT_GT(MessageClock::compare(msg("a", 6), msg("b", 5), MessageOrder::sent), 0);
}

TEST(MessageClock, order_picks_the_sender_or_the_local_time)
{
    // The two times point opposite ways. By send time 900 comes after 50, by local time 100 comes
    // before 200.
    const Message early = msg("a", 100, 900);
    const Message late = msg("b", 200, 50);
    EXPECT_GT(MessageClock::compare(early, late, MessageOrder::sent), 0);
    EXPECT_LT(MessageClock::compare(early, late, MessageOrder::received), 0);
    EXPECT_EQ(MessageClock::keyOf(msg("c", 300), MessageOrder::sent), 300) << "no send time: placed by t";
    EXPECT_EQ(messageOrderFromName(QStringLiteral("received")), MessageOrder::received);
    // An unknown name falls back to the sent order.
    EXPECT_EQ(messageOrderFromName(QStringLiteral("bogus")), MessageOrder::sent);
    EXPECT_EQ(toName(MessageOrder::received), QStringLiteral("received"));
}

TEST(MessageClock, insert_index_keeps_arrival_order_of_equals_and_finds_the_front)
{
    // The times run from 1000 in steps of 10, so the message at 1050 has index 5. All share the id
    // "m", which leaves ties to be settled by the inserted id.
    QList<Message> list;
    for (int i = 0; i < 1000; ++i)
        list.append(msg("m", 1000 + i * 10, 1000 + i * 10));
    EXPECT_EQ(MessageClock::insertIndex(list, msg("old", 5, 5), MessageOrder::sent), 0);
    EXPECT_EQ(MessageClock::insertIndex(list, msg("new", 99999, 99999), MessageOrder::sent), 1000);
    EXPECT_EQ(MessageClock::insertIndex(list, msg("m", 1050, 1050), MessageOrder::sent), 6)
        << "an equal key and id goes after the one present";
    // The time ties with index 5, but "l" sorts before "m", so the new message goes in front of
    // it.
    EXPECT_EQ(MessageClock::insertIndex(list, msg("l", 1050, 1050), MessageOrder::sent), 5);
    EXPECT_EQ(MessageClock::insertIndex({}, msg("x", 1), MessageOrder::sent), 0);

    QList<Message> built;
    // No send time is needed, since the received order uses the local time. The arrivals share
    // times in pairs: d goes after a at 10, and b1 goes before b2 at 20 although it arrives later.
    for (const auto& m : { msg("c", 30), msg("a", 10), msg("b2", 20), msg("b1", 20), msg("d", 10) })
        built.insert(MessageClock::insertIndex(built, m, MessageOrder::received), m);
    EXPECT_EQ(ids(built),
        (QStringList { QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("b1"), QStringLiteral("b2"),
            QStringLiteral("c") }));
}

// A claim that is no number or lies before 2020 is dropped, and the relay time, if there is one,
// takes its place. Other claims are capped at now and, with a relay time, also at 120 seconds
// after it.
TEST(MessageClock, claimed_send_time_is_bounded_by_arrival_and_relay_time)
{
    const qint64 in2019 = 1546300800000;
    // Ten minutes before now, so the cap of relay plus 120 seconds falls before now and is the one
    // that applies.
    const qint64 relay = kNow - 600000;
    struct Row {
        const char* name;
        std::optional<qint64> relayAt;
        Json claimed;
        std::optional<qint64> expected;
    } rows[] = {
        { "2019 claim without relay time", std::nullopt, in2019, std::nullopt },
        { "2019 claim takes the relay time", relay, in2019, relay },
        { "future claim without relay time", std::nullopt, kNow + 3600000, kNow },
        { "future claim capped at relay plus 120 s", relay, kNow + 3600000, relay + 120000 },
        { "relay time after now is capped at now", kNow + 600000, kNow + 3600000, kNow },
        { "past claim kept", relay, relay - 86400000, relay - 86400000 },
        { "fractional claim truncated", std::nullopt, Json(1600000000000.75), 1600000000000 },
        { "text claim ignored", relay, Json("1714557600000"), relay },
        { "null claim without relay time", std::nullopt, Json(), std::nullopt },
        { "claim at the 2020 limit counts", std::nullopt, 1577836800000, 1577836800000 }, // 2020-01-01T00:00:00Z
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MessageClock::clampSentAt(kNow, row.relayAt, row.claimed), row.expected);
    }
}

TEST(MessageClock, relay_times_read_as_utc_with_or_without_offset)
{
    // The value is held as JSON so that a number and a null can be passed too. Both give no time,
    // even the number equal to the expected milliseconds, because only text is read.
    struct Row {
        const char* name;
        Json value;
        std::optional<qint64> expected;
    } rows[] = {
        { "zulu", "2024-05-01T10:00:00Z", kNow },
        { "no zone reads as UTC", "2024-05-01T10:00:00", kNow },
        { "milliseconds without zone", "2024-05-01T10:00:00.250", kNow + 250 },
        { "microseconds truncated", "2024-05-01T10:00:00.123456Z", kNow + 123 },
        { "plus two hours", "2024-05-01T12:00:00+02:00", kNow },
        { "minus ninety minutes", "2024-05-01T08:30:00-01:30", kNow },
        { "space separator", "2024-05-01 10:00:00", kNow },
        { "number", 1714557600000, std::nullopt },
        { "empty", "", std::nullopt },
        { "garbage", "yesterday-ish", std::nullopt },
        { "bad hour", "2024-05-01T25:00:00Z", std::nullopt },
        { "null", Json(), std::nullopt },
    };
    // Offsets are taken off to reach UTC: 12:00 at +02:00 and 08:30 at -01:30 are both 10:00.
    // Digits finer than a millisecond are cut, so .123456 adds 123.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MessageClock::parseRelayAt(row.value), row.expected);
    }
}
