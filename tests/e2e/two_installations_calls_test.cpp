// A call between two installations on the local relay, with coturn behind
// the relay's TURN credentials: A calls B, B rings and answers, both are
// active over real GStreamer pipelines, A hangs up, and each side logs the
// call once.

#include "tests/e2e/installations_fixture.h"
#include "tests/sync/support/turn_server.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

class TwoInstallationsCallsTest : public InstallationsTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_turn.start(LocalRelay::kTurnSecret)) << m_turn.why().toStdString();
        relay().turn->settings.uris = { u"turn:127.0.0.1:%1?transport=udp"_s.arg(m_turn.port()) };
        // The peer programs take the test's environment: media from test
        // sources, no public STUN.
        qputenv("VELKANI_MEDIA_SOURCES", "test");
        qputenv("VELKANI_CALL_FALLBACK_STUN", "");
        startInstallations(2);
    }
    void TearDown() override
    {
        InstallationsTest::TearDown();
        relay().turn->settings.uris.clear();
    }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }
    static Json state(PeerProcess& peer) { return peer.ask(Json { { "op", "callState" } }); }
    static bool phaseBecomes(PeerProcess& peer, const std::string& phase)
    {
        return eventually([&] { return state(peer).value("phase", std::string()) == phase; }, 60s);
    }

    TurnServer m_turn;
};

TEST_F(TwoInstallationsCallsTest, a_calls_b_b_answers_both_are_active_and_each_logs_the_call_once)
{
    if (HasFatalFailure() || IsSkipped())
        return;
    ASSERT_EQ(a().ask(Json { { "op", "call" }, { "with", account(1).toStdString() } }), ok());
    ASSERT_TRUE(phaseBecomes(b(), "incoming")) << state(b()).dump();
    EXPECT_EQ(state(a()).value("phase", std::string()), "outgoing");
    ASSERT_EQ(b().ask(Json { { "op", "callAnswer" } }), ok());
    ASSERT_TRUE(phaseBecomes(a(), "active")) << state(a()).dump();
    ASSERT_TRUE(phaseBecomes(b(), "active")) << state(b()).dump();
    // Connected once the media is up on both ends and the call's clock runs.
    for (PeerProcess* side : { &a(), &b() })
        ASSERT_TRUE(eventually([&] { return state(*side).value("connected", false); }, 30s)) << state(*side).dump();

    ASSERT_EQ(a().ask(Json { { "op", "callHangUp" } }), ok());
    const auto loggedOnce = [](PeerProcess& peer, const std::string& with, bool incoming) {
        return eventually([&] {
            const Json log = state(peer)["log"];
            return log.size() == 1 && log[0]["peer"] == with && log[0]["incoming"] == incoming
                && log[0]["connected"] == true && log[0]["reason"] == "hangup";
        });
    };
    EXPECT_TRUE(loggedOnce(a(), account(1).toStdString(), false)) << state(a()).dump();
    EXPECT_TRUE(loggedOnce(b(), account(0).toStdString(), true)) << state(b()).dump();
    // Each side's ring is over at the relay.
    EXPECT_GE(relay().live->ringsDone().size(), 1u);
}

} // namespace

} // namespace velkani::test
