// Locations on the send road against the local relay: a location sent once
// under the chat's timer, a live share's 25 s updates from a scripted
// position source, its end by itself and by the user, and what each sends,
// stores and logs.
#include "app/data/message_store.h"
#include "app/platform/position_source.h"
#include "app/state/send/send_family.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <deque>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Answers the positions it was given in turn, then the last one again.
class ScriptedPositions final : public PositionSource {
public:
    // The list must hold at least one answer, because currentPosition() reads its front without
    // looking at the size.
    explicit ScriptedPositions(std::deque<std::optional<GeoPosition>> answers) : m_answers(std::move(answers)) { }

    QCoro::Task<std::optional<GeoPosition>> currentPosition() override
    {
        // Copied before the pop, which would leave a reference to the front dangling.
        const std::optional<GeoPosition> answer = m_answers.front();
        // The last answer stays in the list. Given none and then (5, 6), the first call finds no
        // position and the later ones all find (5, 6).
        if (m_answers.size() > 1)
            m_answers.pop_front();
        co_return answer;
    }

private:
    std::deque<std::optional<GeoPosition>> m_answers;
};

// Runs locations through the real send road with positions the test chooses. The tests follow one
// location in four places: the loaded message, its stored text, the sealed payloads or controls,
// and the log. A live share is driven by the clock alone, so a test decides when a tick comes and
// then waits for the work it started.
class LocationTest : public SendRoadTest {
protected:
    void SetUp() override
    {
        SendRoadTest::SetUp();
        // Differs from the coordinates the tests start a share with, so a text or control showing
        // 3 and 4 must come from a tick and not from the start.
        givePositions({ GeoPosition { 3, 4 } });
    }
    void givePositions(std::deque<std::optional<GeoPosition>> answers)
    {
        // Replaces the whole source, so answers left over from an earlier script are gone.
        state().send().setPositionSource(std::make_unique<ScriptedPositions>(std::move(answers)));
    }
    // Moves the clock by one share tick and waits until `op` has gone to the peer `n` times.
    void tickUntil(const QString& peer, const char* op, size_t n)
    {
        m_clock.advance(std::chrono::seconds(25));
        // `n` is the total so far and not the number of new controls. Waiting here lets one tick
        // finish its send before the next one starts.
        VELKANI_WAIT_EQ(controlsFor(peer, op).size(), n);
    }
    QString storedText(const QString& chatId, const QString& messageId)
    {
        for (const Message& m : storedIn(chatId)) {
            if (m.id() == messageId)
                return m.text();
        }
        // A message that is not stored gives an empty text, so a polling test goes on waiting for
        // the text it expects.
        return QString();
    }
};

TEST_F(LocationTest, a_one_off_location_carries_six_decimals_and_the_chats_timer_and_turns_sent)
{
    const ReplyRef reply { u"where?"_s, u"w5-kim"_s };
    await(state().send().sendLocation(chat(kTimedChat), reply, 1.5, 2));
    const Message sent = last(kTimedChat);
    EXPECT_EQ(sent.mediaKind(), MediaKind::location);
    EXPECT_EQ(sent.text(), u"1.500000,2.000000"_s);
    // The lifetime is in seconds and message times are in milliseconds, hence the factor of 1,000.
    // It is counted from the message's own time.
    EXPECT_EQ(sent.expiresAt(), sent.t() + kTimerSec * 1000);
    EXPECT_EQ(sent.replyToWire(), u"w5-kim"_s);

    const std::vector<Json> sealed = sealedWith(*sent.wireId());
    ASSERT_EQ(sealed.size(), 1u) << "no copy for my other devices";
    // Written with 2.0 because the dumps are compared as text: a double prints as 2.0 and an
    // integer as 2, though the two are equal as numbers. Comparing dumps also fixes the order of
    // the keys.
    const Json expected { { "mid", *sent.wireId() }, { "h", kHandle }, { "ttl", kTimerSec }, { "sts", sent.t() },
        { "reply", "where?" }, { "rw", "w5-kim" }, { "loc", { { "lat", 1.5 }, { "lon", 2.0 } } } };
    EXPECT_EQ(sealed[0].dump(), expected.dump());
    // Awaiting sendLocation() is not enough for this: the status turns when the relay's answer
    // arrives, so it is polled.
    VELKANI_WAIT_EQ(last(kTimedChat).status(), MessageStatus::sent);
    EXPECT_EQ(Json::parse(logged(u"msg"_s, u"send").back())["kind"], "loc");
}

TEST_F(LocationTest, a_location_stays_sending_until_the_relay_answered_for_it)
{
    // Set before the send, so the relay gives this location no answer.
    relay().live->answerLaneSends = false;
    await(state().send().sendLocation(chat(kTimedChat), std::nullopt, 1, 1));
    const Message sent = last(kTimedChat);
    // The payload was sealed, so what holds the status back is the missing answer and not a send
    // that failed to start. settle() then gives a wrong change of status the time to happen.
    ASSERT_EQ(sealedWith(*sent.wireId()).size(), 1u);
    settle();
    EXPECT_EQ(last(kTimedChat).status(), MessageStatus::sending);
}

TEST_F(LocationTest, a_blocked_peer_gets_nothing_and_a_chat_that_reaches_nobody_shows_sent_at_once)
{
    state().placement().blocked.insert(m_other.id);
    // Nobody may get the location and the chat must not show it either, so the count has to stay
    // the same after both the single location and the live one.
    const qsizetype timed = chat(kTimedChat).messages().size();
    await(state().send().sendLocation(chat(kTimedChat), std::nullopt, 1, 2));
    await(state().send().sendLiveLocation(chat(kTimedChat), 5, 1, 2));
    EXPECT_EQ(chat(kTimedChat).messages().size(), timed);

    const qsizetype before = chat(kUnlinkedChat).messages().size();
    await(state().send().sendLocation(chat(kUnlinkedChat), std::nullopt, 1, 2));
    ASSERT_EQ(chat(kUnlinkedChat).messages().size(), before + 1);
    // Read without polling: with nobody to send to, there is no relay answer to wait for.
    EXPECT_EQ(last(kUnlinkedChat).status(), MessageStatus::sent);
    // Covers the three calls above together, the two to the blocked peer as well.
    EXPECT_TRUE(m_sealed.empty());
}

TEST_F(LocationTest, a_group_location_reaches_every_other_member)
{
    await(state().send().sendLocation(chat(kGroupChat), std::nullopt, 10.25, -3));
    const Message sent = last(kGroupChat);
    const std::vector<Json> sealed = sealedWith(*sent.wireId());
    std::vector<Json> toMembers;
    for (const Json& payload : sealed) {
        // Keeps the payloads addressed to the group, so that the count below is the number of
        // members reached.
        if (payload.contains("grp"))
            toMembers.push_back(payload);
    }
    ASSERT_EQ(toMembers.size(), 2u);
    // There is no "ttl" here, unlike in the chat with a timer. The whole-number longitude -3 has
    // to appear as -3.0 in the dump.
    const Json expected { { "grp", { { "id", "g1" }, { "e", 3 } } }, { "mid", *sent.wireId() }, { "h", kHandle },
        { "sts", sent.t() }, { "loc", { { "lat", 10.25 }, { "lon", -3.0 } } } };
    for (const Json& payload : toMembers)
        EXPECT_EQ(payload.dump(), expected.dump());
    VELKANI_WAIT_EQ(last(kGroupChat).status(), MessageStatus::sent);
    // One entry for the whole send and not one for each member.
    EXPECT_EQ(count(u"group"_s, u"send"), 1u);
}

TEST_F(LocationTest, a_fifteen_minute_share_updates_every_25_s_and_ends_itself_at_the_first_tick_after_its_end)
{
    const qint64 start = m_clock.nowMs();
    // 15 minutes are 900,000 ms. The share carries this moment as an absolute time, so the later
    // updates can repeat it unchanged.
    const qint64 end = start + 15 * 60000;
    await(state().send().sendLiveLocation(chat(kTimedChat), 15, 1.5, 2));
    const Message share = last(kTimedChat);
    const QString wire = *share.wireId();
    // The stored form is latitude, longitude, "live" and the end time. The fourth field is what
    // changes when the share ends.
    EXPECT_EQ(share.text(), u"1.500000,2.000000,live,"_s + QString::number(end));
    EXPECT_EQ(share.expiresAt(), 0) << "a live share has no lifetime";
    const std::vector<Json> sealed = sealedWith(wire);
    ASSERT_EQ(sealed.size(), 1u);
    EXPECT_FALSE(sealed[0].contains("ttl"));
    EXPECT_EQ(sealed[0]["loc"].dump(), (Json { { "lat", 1.5 }, { "lon", 2.0 }, { "live", end } }).dump());
    EXPECT_EQ(logged(u"msg"_s, u"live_loc_start"), (std::vector<std::string> { R"({"min":15})" }));
    EXPECT_TRUE(state().send().liveShareRunning(wire));

    // 24 s must bring nothing and the 25th second the first update, which pins the interval from
    // both sides.
    m_clock.advance(std::chrono::seconds(24));
    settle();
    EXPECT_TRUE(controlsFor(m_other.id, "locup").empty()) << "the first update comes 25 s after the start";
    m_clock.advance(std::chrono::seconds(1));
    VELKANI_WAIT_EQ(controlsFor(m_other.id, "locup").size(), 1u);
    EXPECT_EQ(controlsFor(m_other.id, "locup")[0]["ctl"].dump(),
        (Json { { "op", "locup" }, { "target", wire }, { "lat", 3.0 }, { "lon", 4.0 } }).dump());
    // The tick moves the coordinates from (1.5, 2) to (3, 4) and leaves the end time as it was.
    const QString moved = u"3.000000,4.000000,live,"_s + QString::number(end);
    EXPECT_EQ(last(kTimedChat).text(), moved);
    VELKANI_WAIT_EQ(storedText(kTimedChat, share.id()), moved);

    // 36 ticks of 25 s make the 15 minutes: the 36th finds the end reached.
    for (size_t n = 2; n < 36; ++n)
        tickUntil(m_other.id, "locup", n);
    // 35 ticks have passed, which is 875 s of the 900, so the share is still running.
    EXPECT_TRUE(controlsFor(m_other.id, "locend").empty());
    // The 36th tick comes at exactly 900 s. It sends the end in place of an update, so the number
    // of "locup" controls stays at 35.
    tickUntil(m_other.id, "locend", 1);
    EXPECT_EQ(controlsFor(m_other.id, "locup").size(), 35u);
    EXPECT_EQ(
        controlsFor(m_other.id, "locend")[0]["ctl"].dump(), (Json { { "op", "locend" }, { "target", wire } }).dump());
    // The end time gives way to 1, which marks the share as ended; the last known position stays.
    EXPECT_EQ(last(kTimedChat).text(), u"3.000000,4.000000,live,1"_s);
    VELKANI_WAIT_EQ(storedText(kTimedChat, share.id()), u"3.000000,4.000000,live,1"_s);
    EXPECT_FALSE(state().send().liveShareRunning(wire));
    VELKANI_WAIT_EQ(count(u"msg"_s, u"live_loc_stop"), 1u);

    // 60 s would hold two more ticks if the timer were still running.
    m_clock.advance(std::chrono::seconds(60));
    settle();
    EXPECT_EQ(controlsFor(m_other.id, "locup").size(), 35u) << "an ended share sends nothing more";
}

TEST_F(LocationTest, a_tick_without_a_position_is_skipped_and_a_second_stop_only_tells_the_end_again)
{
    givePositions({ std::nullopt, GeoPosition { 5, 6 } });
    await(state().send().sendLiveLocation(chat(kPeerChat), 60, 1, 1));
    const Message share = last(kPeerChat);

    m_clock.advance(std::chrono::seconds(25));
    settle();
    EXPECT_TRUE(controlsFor(m_peer.id, "locup").empty());
    // The skipped tick leaves the text as it was, and the share goes on: the next tick, at 50 s,
    // sends the first update.
    EXPECT_EQ(last(kPeerChat).text(), share.text());
    tickUntil(m_peer.id, "locup", 1);
    EXPECT_TRUE(last(kPeerChat).text().startsWith(u"5.000000,6.000000,live,"_s));

    // `share` was copied at the start and still says (1, 1). The result keeps (5, 6), so the end
    // has to be written over the chat's current text and not over the one passed in.
    await(state().send().stopLiveLocation(chat(kPeerChat), share));
    EXPECT_EQ(last(kPeerChat).text(), u"5.000000,6.000000,live,1"_s) << "the end keeps the last position";
    EXPECT_FALSE(state().send().liveShareRunning(*share.wireId()));
    await(state().send().stopLiveLocation(chat(kPeerChat), last(kPeerChat)));
    EXPECT_EQ(last(kPeerChat).text(), u"5.000000,6.000000,live,1"_s);
    // The second stop finds the share already ended. It leaves the text alone but sends and logs
    // the end once more, so both counts are 2.
    EXPECT_EQ(controlsFor(m_peer.id, "locend").size(), 2u);
    EXPECT_EQ(count(u"msg"_s, u"live_loc_stop"), 2u);

    // 50 s are two ticks' worth, and the number of updates must stay at the one sent before the
    // stop.
    m_clock.advance(std::chrono::seconds(50));
    settle();
    EXPECT_EQ(controlsFor(m_peer.id, "locup").size(), 1u) << "a stopped share has no timer";
}

} // namespace
} // namespace velkani::test
