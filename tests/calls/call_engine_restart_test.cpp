// A lost connection of a one-to-one call over the media engine's fakes, on
// the manual clock: reconnecting with the clock paused, the caller's ICE
// restarts and the callee's requests, numbered restart offers and their
// answers, fresh ICE servers and the end after the reconnect limit.

#include "app/util/one_shot.h"
#include "tests/calls/support/call_engine_fixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

// Drives two devices, alice's a and bob's b, through a call that is already active, then scripts
// connection states on their fakes and moves the manual clock to see who restarts the connection,
// when and under which number. SetUp places, answers and connects the call, so a test starts with
// both engines active. From there it drops one side or both, filters signals through net.passes or
// feeds in hand-made offers and answers, and reads the outcome from sent signals, log entries and
// session state. The probes counter shows how often the caller's engine reported that it began
// reconnecting.
class CallEngineRestart : public CallEngineFixture {
protected:
    CallDevice& a = net.add(u"alice"_s, u"a"_s);
    CallDevice& b = net.add(u"bob"_s, u"b1"_s);
    int probes = 0;

    void SetUp() override
    {
        // Only a's engine feeds the counter, which is why drop(), hitting both sides, still leaves
        // it at 1.
        a.engine->onReconnecting = [this] { ++probes; };
        place(a, u"bob"_s);
        answer(b);
        connect(a, b);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on
        // an active call at both ends.
        ASSERT_EQ(a.engine->phase(), CallPhase::active);
        ASSERT_EQ(b.engine->phase(), CallPhase::active);
    }
    // Both connections drop.
    void drop()
    {
        a.pc()->scriptState(PeerConnectionState::disconnected);
        b.pc()->scriptState(PeerConnectionState::disconnected);
        settle();
    }
    QString callId() const { return a.engine->session()->callId; }
    // Builds the answer b would give to restart n. The aid is copied from b1's first real answer,
    // as the callee's own rsreq carries it too, so bob must have answered the call before this is
    // used.
    Json restartAnswer(int n) const
    {
        return signalOf(u"rsanswer"_s, callId(),
            { { "sdp", { { "type", "answer" }, { "sdp", "v=0" } } }, { "n", n },
                { "aid", net.sentBy(u"b1"_s, u"answer"_s).at(0).at("aid") } });
    }
    // Plays the caller's part with a number of the test's choosing; unlike the answer, the offer
    // carries no aid.
    Json restartOffer(int n) const
    {
        return signalOf(u"rsoffer"_s, callId(), { { "sdp", { { "type", "offer" }, { "sdp", "v=0" } } }, { "n", n } });
    }
};

} // namespace

TEST_F(CallEngineRestart, a_lost_connection_pauses_the_call_and_the_caller_restarts_it)
{
    // Five seconds of talk give the paused clock something to keep; the 9 s expected further down
    // include them.
    advance(5s);
    drop();
    for (CallDevice* side : { &a, &b }) {
        SCOPED_TRACE(side->name.toStdString());
        EXPECT_TRUE(side->engine->session()->reconnecting);
        ASSERT_EQ(side->logged(u"pc_disconnected"_s).size(), 1u);
        EXPECT_EQ(side->logged(u"pc_disconnected"_s).at(0),
            (Json { { "call", callId().left(8) }, { "why", "disconnected" } }));
    }
    EXPECT_EQ(probes, 1);
    // 1900 ms and then 100 ms bracket the delay: nothing at 1.9 s after the drop, the offer at 2.0
    // s.
    advance(1900ms);
    EXPECT_TRUE(net.sentBy(u"a"_s, u"rsoffer"_s).empty()) << "the kick waits 2 s";
    advance(100ms);
    ASSERT_EQ(net.sentBy(u"a"_s, u"rsoffer"_s).size(), 1u);
    EXPECT_EQ(net.sentBy(u"a"_s, u"rsoffer"_s).at(0).at("n"), 1);
    EXPECT_EQ(a.logged(u"ice_restart"_s).at(0), (Json { { "why", "lost" }, { "n", 1 } }));
    EXPECT_EQ(a.pc()->restarts, 1);
    // The whole exchange completes in the same step: offer 1 goes out, b answers with 1 and a
    // accepts it, so all these entries carry one number.
    EXPECT_EQ(net.sentBy(u"b1"_s, u"rsanswer"_s).at(0).at("n"), 1);
    EXPECT_EQ(b.logged(u"ice_restart_in"_s).at(0).at("n"), 1);
    EXPECT_EQ(a.logged(u"ice_restart_done"_s).at(0).at("n"), 1);
    EXPECT_EQ(b.pc()->restarts, 0) << "the callee only answers";
    // The count itself does not matter here; the later comparison only checks that it stops
    // growing once the offer has arrived.
    const std::size_t asked = net.sentBy(u"b1"_s, u"rsreq"_s).size();

    advance(3s);
    // A second drop report in the same spell changes nothing.
    a.pc()->scriptState(PeerConnectionState::failed);
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(a.logged(u"pc_disconnected"_s).size(), 1u);
    connect(a, b);
    for (CallDevice* side : { &a, &b }) {
        SCOPED_TRACE(side->name.toStdString());
        EXPECT_FALSE(side->engine->session()->reconnecting);
        EXPECT_EQ(side->engine->phase(), CallPhase::active);
        EXPECT_EQ(side->logged(u"pc_reconnected"_s).size(), 1u);
        EXPECT_EQ(side->logged(u"connected"_s).size(), 1u) << "reconnecting never re-enters connected";
    }
    advance(4s);
    // The advances so far add up to 14 s: 5 before the drop, 5 during it and 4 after. The middle 5
    // are left out of the call's time.
    EXPECT_EQ(a.engine->session()->clock.elapsedMs(clock.nowMs()), 9000) << "5 s before the drop, 4 s after";
    EXPECT_EQ(net.sentBy(u"b1"_s, u"rsreq"_s).size(), asked) << "the restart offer ended the callee's asking";
    // 25 s is more than the 20 s limit, so a reconnect timer that survived the recovery would have
    // ended the call by now.
    advance(25s);
    EXPECT_EQ(a.engine->phase(), CallPhase::active) << "the reconnect limit was cancelled";

    // A new spell probes the relay again.
    a.pc()->scriptState(PeerConnectionState::disconnected);
    EXPECT_EQ(probes, 2);
    a.engine->hangUp();
    settle();
    // The 9 s counted above plus 25 s more make 34; the second spell adds nothing, as the clock
    // does not move before the hang-up.
    EXPECT_EQ(a.recorded.at(0).seconds, 34);
}

TEST_F(CallEngineRestart, no_recovery_ends_both_sides_after_twenty_seconds)
{
    // Stops the signals whose kind starts with rs in both directions, so no restart can complete,
    // while end still gets through. Stopped signals are still listed by sentBy.
    net.passes = [](const SentSignal& s) { return !s.signal.value("kind", "").starts_with("rs"); };
    drop();
    advance(19'900ms);
    EXPECT_EQ(a.engine->phase(), CallPhase::active);
    advance(100ms);
    for (CallDevice* side : { &a, &b }) {
        SCOPED_TRACE(side->name.toStdString());
        EXPECT_EQ(side->logged(u"reconnect_timeout"_s).size(), 1u);
        EXPECT_EQ(side->engine->endReason(), CallEndReason::failed);
        // Both limits expire in the same step, and each side still sends its own end instead of
        // leaving it to the peer.
        EXPECT_EQ(net.sentBy(side->name, u"end"_s).at(0).at("reason"), "failed");
        EXPECT_EQ(side->recorded.at(0).reason, CallEndReason::failed);
    }
    // The caller repeated its unanswered restart every 6 s.
    const auto restarts = a.logged(u"ice_restart"_s);
    // Restarts fall at 2, 8 and 14 s, so three fit before the limit. A fourth would be due at 20
    // s, the moment the call ends, hence a lower bound and not an exact count.
    ASSERT_GE(restarts.size(), 3u);
    EXPECT_EQ(restarts.at(0).at("why"), "lost");
    for (std::size_t i = 1; i < restarts.size(); ++i) {
        EXPECT_EQ(restarts.at(i).at("why"), "retry");
        // Entry 0 carries number 1, so entry i must carry i + 1, with no gap and no repeat.
        EXPECT_EQ(restarts.at(i).at("n"), int(i) + 1);
    }
}

TEST_F(CallEngineRestart, the_callee_asks_and_the_caller_answers_each_request_unless_one_is_outstanding)
{
    // Only the callee's side dropped; the caller still sees its connection up.
    net.passes = [](const SentSignal& s) { return s.signal.value("kind", "") != "rsoffer"; };
    // With rsoffer stopped on its way, b can never answer, and that keeps a's restart outstanding
    // until the test feeds answers in by hand.
    b.pc()->scriptState(PeerConnectionState::disconnected);
    settle();
    // The callee waits the same 2 s as the caller, but then asks for a restart where the caller
    // would start one.
    advance(2s);
    ASSERT_EQ(net.sentBy(u"b1"_s, u"rsreq"_s).size(), 1u);
    EXPECT_EQ(net.sentBy(u"b1"_s, u"rsreq"_s).at(0).at("aid"), net.sentBy(u"b1"_s, u"answer"_s).at(0).at("aid"));
    EXPECT_EQ(b.logged(u"ice_restart_ask"_s).size(), 1u);
    // The reason is peer and not lost, since a has seen no drop of its own and acts on b's request
    // alone.
    EXPECT_EQ(a.logged(u"ice_restart"_s).at(0), (Json { { "why", "peer" }, { "n", 1 } }));
    advance(5900ms);
    EXPECT_EQ(net.sentBy(u"b1"_s, u"rsreq"_s).size(), 1u);
    advance(100ms);
    EXPECT_EQ(net.sentBy(u"b1"_s, u"rsreq"_s).size(), 2u) << "asked again after 6 s";
    EXPECT_EQ(a.logged(u"ice_restart"_s).size(), 1u) << "the first restart is still outstanding";

    // The caller's own drop lets its retry timer repeat the restart.
    a.pc()->scriptState(PeerConnectionState::disconnected);
    settle();
    advance(6s);
    const auto offers = net.sentBy(u"a"_s, u"rsoffer"_s);
    ASSERT_GE(offers.size(), 2u);
    for (std::size_t i = 0; i < offers.size(); ++i)
        EXPECT_EQ(offers.at(i).at("n"), int(i) + 1);

    // Only the answer to the latest number counts.
    const int latest = offers.back().at("n");
    // A stale answer is logged beside the number wanted and leaves the restart outstanding, so the
    // right answer is still accepted straight after it.
    receive(a, u"bob"_s, restartAnswer(latest - 1));
    EXPECT_EQ(a.logged(u"ice_restart_answer_stale"_s).at(0), (Json { { "n", latest - 1 }, { "want", latest } }));
    EXPECT_TRUE(a.logged(u"ice_restart_done"_s).empty());
    receive(a, u"bob"_s, restartAnswer(latest));
    EXPECT_EQ(a.logged(u"ice_restart_done"_s).at(0).at("n"), latest);
    // The same answer again: accepting it cleared the outstanding restart, so the duplicate counts
    // as stale and the log grows from 1 entry to 2.
    receive(a, u"bob"_s, restartAnswer(latest));
    EXPECT_EQ(a.logged(u"ice_restart_answer_stale"_s).size(), 2u) << "nothing is outstanding any more";
}

TEST_F(CallEngineRestart, restart_offers_arriving_together_are_answered_in_order)
{
    // Applying a description now takes 300 ms, so the first offer is still in work when the second
    // comes in.
    b.pc()->applyDelay = 300ms;
    // The drop sets off the callee's own wait before asking for a restart, which the end of the
    // test needs in order to show that it was cancelled.
    b.pc()->scriptState(PeerConnectionState::disconnected);
    settle();
    // Neither task is awaited, because the first cannot finish until the clock moves and waiting
    // for it would remove the overlap. Starting at 7 shows that the callee echoes the offer's
    // number and does not count for itself.
    auto first = b.engine->handleCtl(u"alice"_s, restartOffer(7));
    auto second = b.engine->handleCtl(u"alice"_s, restartOffer(8));
    Q_UNUSED(first);
    Q_UNUSED(second);
    settle();
    EXPECT_TRUE(net.sentBy(u"b1"_s, u"rsanswer"_s).empty());
    advance(300ms);
    ASSERT_EQ(net.sentBy(u"b1"_s, u"rsanswer"_s).size(), 1u) << "the second waits for the first";
    EXPECT_EQ(net.sentBy(u"b1"_s, u"rsanswer"_s).at(0).at("n"), 7);
    // The second offer starts its 300 ms only when the first is done, so its answer comes 600 ms
    // after both arrived.
    advance(300ms);
    ASSERT_EQ(net.sentBy(u"b1"_s, u"rsanswer"_s).size(), 2u);
    EXPECT_EQ(net.sentBy(u"b1"_s, u"rsanswer"_s).at(1).at("n"), 8);
    EXPECT_EQ(b.logged(u"ice_restart_in"_s).size(), 2u);
    // Answering cancelled the callee's own request for a restart.
    advance(10s);
    // 10 s is far past the 2 s after which the callee would have asked.
    EXPECT_TRUE(net.sentBy(u"b1"_s, u"rsreq"_s).empty());
}

TEST_F(CallEngineRestart, a_failed_connection_restarts_at_once)
{
    a.pc()->scriptState(PeerConnectionState::failed);
    // Moving by 0 ms runs what is already due without letting time pass, so a restart behind the
    // usual 2 s delay would not show up here.
    advance(0ms);
    EXPECT_EQ(a.logged(u"pc_failed_live"_s).size(), 1u);
    // A failure with no disconnect before it still opens a reconnecting spell, logged under the
    // same entry with its own reason.
    EXPECT_EQ(a.logged(u"pc_disconnected"_s).at(0).at("why"), "failed");
    EXPECT_EQ(a.logged(u"ice_restart"_s).at(0).at("why"), "lost") << "no kick delay after a failure";
}

TEST_F(CallEngineRestart, a_restart_takes_fresh_ice_servers_or_goes_on_without_them)
{
    struct Row {
        const char* name;
        std::chrono::milliseconds delay;
        Json servers;
        bool applied;
    };
    const Json turn = Json::array({ Json { { "urls", Json::array({ "turn:127.0.0.1:3478?transport=udp" }) },
        { "username", "1700000000:fresh" }, { "credential", "c2VjcmV0" } } });
    // Only the first row delivers servers within the 4 s limit. The second has good servers too
    // late, the third answers at once with an empty list.
    const Row rows[] = {
        { "fresh turn servers", 100ms, turn, true },
        { "servers later than 4 s", 5s, turn, false },
        { "no servers", 0ms, Json::array(), false },
    };
    // The rows share one call, so offers add up and restart numbers run on: the first row sends
    // number 1, the third number 3.
    int restarts = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared so that the log checks speak of this row alone; the sent signals are not cleared
        // and are counted cumulatively.
        a.log.clear();
        const auto delay = row.delay;
        const Json servers = row.servers;
        // The fetch outlives this row's lambda when the engine stops waiting
        // first: its values go into the coroutine's frame as parameters.
        const auto fetch = [](std::chrono::milliseconds delay, Json servers) -> QCoro::Task<Json> {
            // Nothing settles it: the wait ends at its limit on the process clock.
            const OneShot<Settled> never;
            auto waiting = never.wait(delay);
            co_await waiting;
            co_return servers;
        };
        net.iceServers = [fetch, delay, servers] { return fetch(delay, servers); };
        const std::size_t configured = a.pc()->configurations.size();
        auto restarting = a.engine->handleCtl(u"bob"_s, signalOf(u"rsreq"_s, callId()));
        Q_UNUSED(restarting);
        settle();
        advance(row.delay);
        if (row.delay > 4s) {
            EXPECT_EQ(a.logged(u"ice_restart"_s).size(), 1u) << "the restart went on after 4 s";
        }
        // This takes every row past the wait limit. The second row is then 9 s in, well after its
        // servers arrived at 5 s, and they must still not be applied.
        advance(4s);
        ++restarts;
        ASSERT_EQ(net.sentBy(u"a"_s, u"rsoffer"_s).size(), std::size_t(restarts));
        EXPECT_EQ(a.pc()->configurations.size(), configured + (row.applied ? 1 : 0));
        if (row.applied) {
            EXPECT_EQ(a.logged(u"ice_cfg_refresh"_s).at(0), (Json { { "turn", true } }));
            EXPECT_EQ(a.pc()->configurations.back().iceServers.at(0).username, u"1700000000:fresh"_s);
        } else {
            EXPECT_TRUE(a.logged(u"ice_cfg_refresh"_s).empty());
        }
        // Settles this row's restart; while it is outstanding, the next row's rsreq would not
        // start another.
        receive(a, u"bob"_s, restartAnswer(restarts));
    }
}

} // namespace velkani::test
