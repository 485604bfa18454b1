// A call between two installations whose UDP passes only to and from
// coturn, inside a network namespace of this test's own with only the
// loopback interface: the host candidates fail, so both ends carry the
// media over relayed candidates, and coturn counts what it relayed.

#include "tests/calls/support/link_cut.h"
#include "tests/e2e/calls_fixture.h"

#include <QRegularExpression>

#include <map>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

class TwoInstallationsTurnTest : public CallsTest {
protected:
    // The relayed addresses' ports, clear of the host candidates' ephemeral ones.
    static constexpr quint16 kFirstRelayPort = 20'000;
    static constexpr quint16 kLastRelayPort = 20'099;

    TwoInstallationsTurnTest() : CallsTest(2)
    {
        m_turn.setRelayPorts(kFirstRelayPort, kLastRelayPort);
        // The namespace's one address, which ICE leaves out unless named; UDP only.
        qputenv("VELKANI_ICE_ADDRESSES", "127.0.0.1");
    }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }
    static bool onRelayCandidates(const Json& callState)
    {
        const Json route = callState.value("route", Json::array());
        return !route.empty()
            && std::all_of(route.begin(), route.end(), [](const Json& pair) { return pair["local"] == "relay"; });
    }
    // The bytes coturn's sessions received from their clients, as the
    // usage lines it logs every few thousand packets count them.
    qint64 relayedBytes() const
    {
        static const QRegularExpression usage(u"session (\\d+): usage: [^\\n]*rb=(\\d+)"_s);
        std::map<QString, qint64> bySession;
        for (const QRegularExpressionMatch& line : usage.globalMatch(m_turn.log())) {
            qint64& bytes = bySession[line.captured(1)];
            bytes = std::max(bytes, line.captured(2).toLongLong());
        }
        qint64 total = 0;
        for (const auto& [session, bytes] : bySession)
            total += bytes;
        return total;
    }

    LinkCut m_link;
};

TEST_F(TwoInstallationsTurnTest, with_udp_only_through_coturn_the_call_flows_on_relayed_candidates)
{
    if (HasFatalFailure() || IsSkipped())
        return;
    ASSERT_TRUE(m_link.ready());
    // The installations reach coturn and coturn's relayed addresses send;
    // a host candidate reaches neither another one nor a relayed address,
    // so a pair with a host candidate never answers its checks.
    const QString turn = QString::number(m_turn.port());
    const QString relayed = u"%1-%2"_s.arg(kFirstRelayPort).arg(kLastRelayPort);
    m_link.cutExcept(
        { { u"udp"_s, u"dport"_s, turn }, { u"udp"_s, u"sport"_s, turn }, { u"udp"_s, u"sport"_s, relayed } });

    ASSERT_EQ(a().ask(Json { { "op", "call" }, { "with", account(1).toStdString() }, { "video", true } }), ok());
    ASSERT_TRUE(phaseBecomes(b(), "incoming")) << state(b()).dump();
    ASSERT_EQ(b().ask(Json { { "op", "callAnswer" } }), ok());
    for (PeerProcess* side : { &a(), &b() }) {
        ASSERT_TRUE(phaseBecomes(*side, "active")) << state(*side).dump();
        ASSERT_TRUE(eventually([&] { return videoFrames(state(*side)["media"]) > 10; }, 40s)) << state(*side).dump();
        const Json now = state(*side);
        EXPECT_TRUE(onRelayCandidates(now)) << now.dump();
        EXPECT_TRUE(everyCryptorOk(now)) << now.dump();
    }

    // coturn counts the media it relays.
    EXPECT_TRUE(eventually([&] { return relayedBytes() > 100'000; }, 60s)) << m_turn.log().right(3000).toStdString();
    ASSERT_EQ(a().ask(Json { { "op", "callHangUp" } }), ok());
    EXPECT_TRUE(phaseBecomes(b(), "idle"));
}

} // namespace

} // namespace velkani::test
