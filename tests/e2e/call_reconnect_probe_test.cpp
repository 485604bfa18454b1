// A call between two installations inside a network namespace of this
// test's own, whose UDP is cut twice while the relay's TCP stays up: each
// time the call turns reconnecting, and the caller's installation probes its
// relay channel with one heartbeat beyond its regular ones, counted at the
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
    // When the peer last logged the call action; null while never.
    static Json loggedAt(PeerProcess& peer, const char* action)
    {
        return peer.ask(Json { { "op", "loggedAt" }, { "cat", "call" }, { "action", action } })["at"];
    }
    // Cuts the link just after one of A's regular heartbeats, so the next
    // regular one is a whole heartbeat period (30 s) away and any other
    // heartbeat the relay sees meanwhile is the probe; lets the link through
    // again once the caller has restarted ICE, and waits until both ends
    // are back. Answers the heartbeats A sent during the spell.
    void reconnectingSpell(int& heartbeats)
    {
        const int before = heartbeatsOfA();
        ASSERT_TRUE(eventually([&] { return heartbeatsOfA() > before; }, 40s)) << "no regular heartbeat";
        const int regular = heartbeatsOfA();
        const Json restartedAt = loggedAt(a(), "ice_restart");
        QElapsedTimer spell;
        spell.start();
        m_link.cut();
        ASSERT_TRUE(eventually([&] { return reconnecting(a()) && reconnecting(b()); }, 15s)) << state(a()).dump();
        EXPECT_TRUE(eventually([&] { return heartbeatsOfA() > regular; }, 5s)) << "no probe";
        ASSERT_TRUE(eventually([&] { return loggedAt(a(), "ice_restart") != restartedAt; }, 10s));
        m_link.restore();
        for (PeerProcess* side : { &a(), &b() }) {
            ASSERT_TRUE(eventually([&] { return !reconnecting(*side); }, 15s)) << state(*side).dump();
            EXPECT_EQ(phaseOf(*side), "active");
        }
        ASSERT_LT(spell.elapsed(), 28'000) << "the spell outlasted a heartbeat period; the count is not the probe's";
        heartbeats = heartbeatsOfA() - regular;
    }

    LinkCut m_link;
};

TEST_F(CallReconnectProbeTest, each_reconnecting_spell_probes_the_relay_channel_once)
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

    // Each spell probes once, the second as the first.
    for (int spell = 1; spell <= 2; ++spell) {
        SCOPED_TRACE(spell);
        int heartbeats = 0;
        reconnectingSpell(heartbeats);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(heartbeats, 1) << "one probe for the spell";
    }
    EXPECT_FALSE(loggedAt(a(), "pc_reconnected").is_null());

    ASSERT_EQ(a().ask(Json { { "op", "callHangUp" } }), ok());
    EXPECT_TRUE(phaseBecomes(b(), "idle"));
}

} // namespace

} // namespace velkani::test
