// Two one-to-one call engines over real webrtcbin connections on 127.0.0.1,
// with test sources and the private sound server, on the process clock.

#include "tests/calls/support/engine_loopback.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

using CallEngineLoopback = EngineLoopbackTest;

} // namespace

// These tests let two engines negotiate over real connections, so they wait for events with
// generous limits and do not step through them. Each one starts a call, waits until both logs or
// sessions show the expected state, and then checks which signals were sent. The passes filter on
// the net holds back chosen signals, which forces the fallback paths: counting inbound audio, and
// the connect timeout.
TEST_F(CallEngineLoopback, a_sealed_video_call_connects_and_frames_open_on_both_ends)
{
    callUntilActive(true);
    for (CallDevice* side : { alice, bob }) {
        SCOPED_TRACE(side->name.toStdString());
        ASSERT_EQ(side->logged(u"media_e2ee_on"_s).size(), 1u);
        EXPECT_GE(side->logged(u"media_e2ee_on"_s).at(0).at("n").get<int>(), 2);
        EXPECT_TRUE(side->engine->session()->e2eeOn);
        // The log holds a shortened fingerprint of 11 characters. The loop further down checks
        // that no full description line got in.
        EXPECT_EQ(side->logged(u"dtls_fp"_s).at(0).at("fp").get<std::string>().size(), 11u);
        ASSERT_TRUE(side->engine->remoteRenderer());
        // Rendered frames prove more than the flag above: the receiver must really have opened
        // what the other side sealed.
        VELKANI_WAIT_TRUE_FOR(side->engine->remoteRenderer()->framesRendered() > 10, 20'000);
    }
    EXPECT_FALSE(net.sentBy(u"a"_s, u"ice_batch"_s).empty());
    EXPECT_FALSE(net.sentBy(u"b1"_s, u"ice_batch"_s).empty());
    EXPECT_EQ(net.sentBy(u"b1"_s, u"media_up"_s).size(), 1u);
    EXPECT_EQ(bob->logged(u"clock_start"_s).at(0).at("why"), "media_up_sent");
    VELKANI_WAIT_TRUE_FOR(!alice->logged(u"clock_start"_s).empty(), 10'000);
    const std::string why = alice->logged(u"clock_start"_s).at(0).at("why");
    // Either cause is right, because the peer's media_up and the caller's own statistics race each
    // other to start the clock.
    EXPECT_TRUE(why == "media_up" || why == "stats") << why;
    EXPECT_TRUE(net.sentBy(u"a"_s, u"mk_off"_s).empty() && net.sentBy(u"b1"_s, u"mk_off"_s).empty());
    for (const LoggedEvent& event : alice->log)
        EXPECT_EQ(event.data.dump().find("a=fingerprint"), std::string::npos) << "a description reached the log";
    hangUpAndSettle();
    EXPECT_EQ(alice->recorded.size(), 1u);
    EXPECT_EQ(bob->recorded.size(), 1u);
}

TEST_F(CallEngineLoopback, without_media_up_the_caller_counts_inbound_audio)
{
    // Holds back only media_up, so statistics are the one cause left for the caller's clock to
    // start.
    net.passes = [](const SentSignal& s) { return s.signal.value("kind", "") != "media_up"; };
    callUntilActive(false);
    VELKANI_WAIT_TRUE_FOR(!alice->logged(u"clock_start"_s).empty(), 15'000);
    EXPECT_EQ(alice->logged(u"clock_start"_s).at(0).at("why"), "stats");
    hangUpAndSettle();
}

TEST_F(CallEngineLoopback, no_connection_after_the_answer_times_out_on_both_sides)
{
    // Without candidates the connections never find each other; each side
    // is left to its own timer.
    net.passes = [](const SentSignal& s) {
        // end is blocked along with the candidates; otherwise the first side to time out would end
        // the other before its own timer ran.
        const std::string kind = s.signal.value("kind", "");
        return kind != "ice_batch" && kind != "end";
    };
    // Created before the call starts, so that the whole call runs on this clock. It stands still
    // during the waits for ringing and answering, which therefore use up none of the call's time
    // limits.
    ManualClock clock;
    const qint64 start = clock.nowMs();
    auto placing = alice->engine->startCall(u"bob"_s);
    VELKANI_WAIT_TRUE_FOR(bob->engine->phase() == CallPhase::incoming, 20'000);
    auto answering = bob->engine->accept();
    VELKANI_WAIT_TRUE_FOR(alice->engine->phase() == CallPhase::connecting, 20'000);
    // Each check first moves the clock by 100 ms, so 30 s of call time take about 300 checks while
    // the real connections go on working in between.
    VELKANI_WAIT_TRUE_FOR(
        (clock.advance(std::chrono::milliseconds(100)),
            !alice->logged(u"connect_timeout"_s).empty() && !bob->logged(u"connect_timeout"_s).empty()),
        30'000);
    EXPECT_GE(clock.nowMs() - start, 30'000);
    for (CallDevice* side : { alice, bob }) {
        SCOPED_TRACE(side->name.toStdString());
        EXPECT_EQ(side->logged(u"connect_timeout"_s).size(), 1u);
        ASSERT_EQ(side->recorded.size(), 1u);
        EXPECT_EQ(side->recorded.front().reason, CallEndReason::failed);
        // The filter stopped this signal from arriving, but the net still lists it as sent, so the
        // reason can be read here.
        EXPECT_EQ(net.sentBy(side->name, u"end"_s).at(0).at("reason"), "failed");
    }
}

} // namespace velkani::test
