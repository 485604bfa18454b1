// Wire and local ids: the wire counter counts from 2026-01-01 UTC on the
// process clock, the device tag is random until a device id is known, and
// the counters rise above every id loaded from the database.

#include "app/state/app_state.h"
#include "tests/state/state_fixture.h"
#include "tests/support/manual_clock.h"

#include <QRegularExpression>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// In milliseconds, while wire ids count whole seconds, so the tests add their offsets in
// milliseconds.
constexpr qint64 kWireEpochMs = 1767225600000;

class IdCountersTest : public test::StateTest { };

TEST_F(IdCountersTest, first_wire_id_counts_seconds_since_2026_and_later_ones_end_in_the_device_id)
{
    // Must stand before the state is made, because the counter takes its start from this clock.
    // 30,400 ms after the epoch gives 30: the part of a second is cut off.
    test::ManualClock clock(std::chrono::milliseconds(kWireEpochMs + 30'400));
    AppState state(StateRole::headless);
    const QString first = state.ids().nextWireId(std::nullopt);
    // Without a device id the ending is a random tag of eight characters, captured here to compare
    // with a later id.
    const QRegularExpressionMatch match = QRegularExpression(u"^w30-([A-Za-z0-9_-]{8})$"_s).match(first);
    ASSERT_TRUE(match.hasMatch()) << first.toStdString();
    EXPECT_EQ(state.ids().nextWireId(u"dev-7"_s), u"w31-dev-7"_s);
    // The clock has not moved, yet the number rises by one with each id. The random tag is the
    // same as in the first id, though a device id was used in between.
    EXPECT_EQ(state.ids().nextWireId(std::nullopt), u"w32-"_s + match.captured(1));
    // All prefixes share one local counter: m1000 is followed by sys1001, not sys1000.
    EXPECT_EQ(state.ids().nextLocalId(u"m"), u"m1000"_s);
    EXPECT_EQ(state.ids().nextLocalId(u"sys"), u"sys1001"_s);

    AppState other(StateRole::headless);
    // Two states started at the same second count the same numbers, so the tag is what keeps their
    // ids apart.
    EXPECT_NE(other.ids().wireTag(), state.ids().wireTag());
}

// Each row: the local and wire ids of loaded messages, and the counters
// worked out by hand from them (the clock stands at wire second 500).
struct ReseedRow {
    const char* name;
    std::vector<std::pair<QString, std::optional<QString>>> messages;
    // Both fields hold the next number to hand out, so a highest loaded id of sys1500 gives 1501.
    qint64 local;
    qint64 wire;
};

TEST_F(IdCountersTest, reseed_raises_the_counters_above_the_loaded_ids)
{
    test::ManualClock clock(std::chrono::milliseconds(kWireEpochMs + 500'000));
    // Loaded ids can raise a counter but not lower it. In the row with in700, w650-dev, m1001 and
    // w800, the highest numbers 1001 and 800 give 1002 and 801. Wire id w800 counts without an
    // ending, while w900x does not.
    const std::vector<ReseedRow> rows {
        { "nothing loaded", {}, 1000, 500 },
        { "local prefixes m, sys and oa",
            { { u"m1200"_s, std::nullopt }, { u"sys1500"_s, std::nullopt }, { u"oa1300"_s, std::nullopt } }, 1501,
            500 },
        { "local numbers below 1000 keep 1000", { { u"m7"_s, std::nullopt } }, 1000, 500 },
        { "other shapes do not count",
            { { u"m12x"_s, u"w900x"_s }, { u"xm5000"_s, u"w-1"_s }, { u"msg9000"_s, u"v9000-a"_s } }, 1000, 500 },
        { "received ids and wire ids beyond now", { { u"in700"_s, u"w650-dev"_s }, { u"m1001"_s, u"w800"_s } }, 1002,
            801 },
        { "wire ids before now keep now", { { u"in20"_s, u"w30-a"_s } }, 1000, 500 },
        { "m1200 and m7 beside a wire id far ahead", { { u"m1200"_s, u"w1800000000-AbCd"_s }, { u"m7"_s, u"w12x"_s } },
            1201, 1'800'000'001 },
        { "a system notice above them", { { u"m1200"_s, u"w1800000000-AbCd"_s }, { u"sys1500"_s, std::nullopt } }, 1501,
            1'800'000'001 },
    };
    for (const ReseedRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new state for each row, since counters raised by one row would hide a wrong result in
        // the next.
        AppState state(StateRole::headless);
        QList<Message> messages;
        for (const auto& [id, wire] : row.messages) {
            Message message(id, false, u"x"_s, 1);
            message.setWireId(wire);
            messages.append(message);
        }
        // Has to come before reseeding, which throws ConversationsNotLoaded when no conversations
        // were set.
        state.setConversations({ Conversation(Contact(u"c1"_s, u"A"_s, u"a"_s), messages) });
        state._reseedCounters();
        EXPECT_EQ(state.ids().localCounter(), row.local);
        EXPECT_EQ(state.ids().wireCounter(), row.wire);
    }
}

TEST_F(IdCountersTest, conversations_cannot_be_read_before_they_are_loaded)
{
    AppState state(StateRole::headless);
    // An unloaded state throws instead of giving an empty list, which could pass for a user
    // without chats.
    EXPECT_THROW(state.conversations(), ConversationsNotLoaded);
    EXPECT_THROW(state._reseedCounters(), ConversationsNotLoaded);
}

TEST(SetOnce, a_second_assignment_is_refused_and_keeps_the_first)
{
    SetOnce<int> slot("callEngine");
    slot.set(std::make_unique<int>(1));
    // Caught by hand instead of with EXPECT_THROW because the message is checked too; it must
    // start with the name given to the slot.
    try {
        slot.set(std::make_unique<int>(2));
        FAIL() << "assigned twice";
    } catch (const AlreadyInitialised& error) {
        EXPECT_STREQ(error.what(), "callEngine already initialised");
    }
    // The refused value does not replace the one already held.
    EXPECT_EQ(*slot, 1);
}

} // namespace
} // namespace velkani
