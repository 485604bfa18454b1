// A call between two installations inside a network namespace of this
// test's own, whose UDP is cut while the relay's TCP stays up: the call
// turns reconnecting, and the installation tells its relay channel to show
// it is alive with one heartbeat beyond its regular ones, counted at the
// relay; the call comes back once the link does.

#include "tests/calls/support/link_cut.h"
#include "tests/e2e/calls_fixture.h"

#include <QElapsedTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

class CallReconnectProbeTest : public CallsTest {
protected:
    CallReconnectProbeTest() : CallsTest(2)
    {
        // The namespace's one address, which ICE leaves out unless named.
        qputenv("VELKANI_ICE_ADDRESSES", "127.0.0.1");
    }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }
    int heartbeatsOfA() const { return relay().live->heartbeatsFrom(account(0)); }
    static bool reconnecting(PeerProcess& peer) { return state(peer).value("reconnecting", false); }
    static bool hasLogged(PeerProcess& peer, const char* action)
    {
        return !peer.ask(Json { { "op", "loggedAt" }, { "cat", "call" }, { "action", action } })["at"].is_null();
    }

    LinkCut m_link;
};

TEST_F(CallReconnectProbeTest, a_reconnecting_spell_probes_the_relay_channel_once)
{
    if (HasFatalFailure() || IsSkipped())
        return;
    ASSERT_TRUE(m_link.ready());
    ASSERT_EQ(a().ask(Json { { "op", "call" }, { "with", account(1).toStdString() }, { "video", false } }), ok());
    ASSERT_TRUE(phaseBecomes(b(), "incoming")) << state(b()).dump();
    ASSERT_EQ(b().ask(Json { { "op", "callAnswer" } }), ok());
    for (PeerProcess* side : { &a(), &b() }) {
        ASSERT_TRUE(phaseBecomes(*side, "active")) << state(*side).dump();
        ASSERT_TRUE(eventually([&] { return state(*side).value("connected", false); }, 30s)) << state(*side).dump();
    }

    // The link goes down just after one of A's regular heartbeats, so the
    // next regular one is a whole heartbeat period away and any other
    // heartbeat the relay sees meanwhile is the probe.
    const int before = heartbeatsOfA();
    ASSERT_TRUE(eventually([&] { return heartbeatsOfA() > before; }, 40s)) << "no regular heartbeat";
    const int regular = heartbeatsOfA();
    QElapsedTimer spell;
    spell.start();
    m_link.cut();
    ASSERT_TRUE(eventually([&] { return reconnecting(a()) && reconnecting(b()); }, 15s)) << state(a()).dump();
    EXPECT_TRUE(hasLogged(a(), "pc_disconnected"));
    EXPECT_TRUE(eventually([&] { return heartbeatsOfA() == regular + 1; }, 5s)) << "no probe";
    // The caller restarts ICE; the link comes back and so does the call.
    ASSERT_TRUE(eventually([&] { return hasLogged(a(), "ice_restart"); }, 10s));
    m_link.restore();
    for (PeerProcess* side : { &a(), &b() }) {
        ASSERT_TRUE(eventually([&] { return !reconnecting(*side); }, 15s)) << state(*side).dump();
        EXPECT_EQ(phaseOf(*side), "active");
        EXPECT_TRUE(hasLogged(*side, "pc_reconnected"));
    }
    // The whole spell fits between two regular heartbeats (they come every
    // 30 s), so the count holds the probe alone.
    ASSERT_LT(spell.elapsed(), 28'000) << "the spell outlasted a heartbeat period; the count is not the probe's";
    EXPECT_EQ(heartbeatsOfA(), regular + 1) << "one probe for the spell";

    ASSERT_EQ(a().ask(Json { { "op", "callHangUp" } }), ok());
    EXPECT_TRUE(phaseBecomes(b(), "idle"));
}

} // namespace

} // namespace velkani::test
