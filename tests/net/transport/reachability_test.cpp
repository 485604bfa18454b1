// Failure classification and link verdicts, the active diagnosis against
// local stubs, and the latency measurement.

#include "app/net/transport/reach_probe.h"
#include "app/net/transport/reachability.h"
#include "tests/net/net_fixture.h"
#include "tests/support/await.h"

#include <QTcpServer>

#include <gtest/gtest.h>

using velkani::test::await;

namespace velkani {
namespace {

TEST(Reachability, classify_reads_the_transport_texts)
{
    // Matching looks for a known part anywhere in the text and ignores case, as "Connect TIMEOUT"
    // shows. An errno of 104 is enough for a reset without any wording. A refused connection and
    // an empty text both fall to other.
    const std::vector<std::pair<const char*, FailKind>> rows {
        { "failed host lookup", FailKind::dns },
        { "SocketException: Failed host lookup: 'relay' (OS Error: errno = 7)", FailKind::dns },
        { "connection reset by peer", FailKind::reset },
        { "Software caused connection abort", FailKind::reset },
        { "read failed, errno = 104", FailKind::reset },
        { "timed out", FailKind::timeout },
        { "Connect TIMEOUT", FailKind::timeout },
        { "connection refused", FailKind::other },
        { "", FailKind::other },
    };
    for (const auto& [text, kind] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Reachability::classify(QString::fromUtf8(text)), kind);
    }
}

TEST(Reachability, verdicts_follow_the_failure_history)
{
    struct Row {
        const char* name;
        std::vector<const char*> failures;
        // Whether noteDnsBypassWin() is called after the failures. With the same three lookup
        // failures it turns unreachable into interfered.
        bool bypass;
        // A joined channel outweighs everything else: the first row has three resets and no
        // interface and is still healthy.
        bool joined;
        bool interfaceUp;
        NetVerdict verdict;
    };
    // Fewer than three failures do not change a healthy verdict. With three, two resets and one
    // time-out give interfered. The last row notes seven failures, but only six are kept: the
    // oldest reset drops out, leaving one reset against five time-outs, hence unreachable.
    const std::vector<Row> rows {
        { "joined_wins", { "connection reset", "connection reset", "connection reset" }, false, true, false,
            NetVerdict::healthy },
        { "no_interface", {}, false, false, false, NetVerdict::offline },
        { "two_failures_are_too_little", { "connection reset", "connection reset" }, false, false, true,
            NetVerdict::healthy },
        { "two_resets_of_three", { "connection reset", "timed out", "connection reset" }, false, false, true,
            NetVerdict::interfered },
        { "dns_without_bypass", { "failed host lookup", "failed host lookup", "failed host lookup" }, false, false,
            true, NetVerdict::unreachable },
        { "dns_with_bypass", { "failed host lookup", "failed host lookup", "failed host lookup" }, true, false, true,
            NetVerdict::interfered },
        { "timeouts", { "timed out", "timed out", "timed out" }, false, false, true, NetVerdict::unreachable },
        { "old_resets_fall_out_of_six",
            { "connection reset", "connection reset", "timed out", "timed out", "timed out", "timed out", "timed out" },
            false, false, true, NetVerdict::unreachable },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs its own object, since the failure history builds up inside it.
        Reachability reach;
        for (const char* failure : row.failures)
            reach.noteFailure(QString::fromUtf8(failure));
        if (row.bypass)
            reach.noteDnsBypassWin();
        EXPECT_LE(reach.history().size(), 6u);
        EXPECT_EQ(reach.verdict(row.joined, row.interfaceUp), row.verdict);
    }
}

TEST(Reachability, join_forgets_earlier_failures_and_the_bypass)
{
    Reachability reach;
    for (int i = 0; i < 3; ++i)
        reach.noteFailure(QStringLiteral("failed host lookup"));
    reach.noteDnsBypassWin();
    reach.noteJoined();
    EXPECT_TRUE(reach.history().empty());
    EXPECT_FALSE(reach.dnsBypassWin());
    for (int i = 0; i < 3; ++i)
        reach.noteFailure(QStringLiteral("failed host lookup"));
    // These are the same three lookup failures as before the join. If the bypass flag had
    // survived, the verdict would be interfered, as in the dns_with_bypass row above.
    EXPECT_EQ(reach.verdict(false, true), NetVerdict::unreachable);
}

// The system assigns a free port, and the listener closes when the function returns. The returned
// address then has nobody listening, so connecting to it fails quickly instead of timing out.
QString deadOrigin()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("http://127.0.0.1:") + QString::number(probe.serverPort());
}

class ProbeStubs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order of this list sets the indexes used by the tests: origins[0] is relay, 1 is
        // web, 2 is check and 3 is trace.
        for (relay::RelayServer* s : { &relay, &web, &check, &trace }) {
            s->addStandardRoutes();
            origins.push_back(
                QStringLiteral("http://127.0.0.1:") + QString::number(s->listen(QHostAddress::LocalHost)));
        }
        // Picked after the four stubs are listening, so none of them can be given this port later.
        dead = deadOrigin();
    }
    relay::RelayServer relay, web, check, trace;
    std::vector<QString> origins;
    QString dead;
};

TEST_F(ProbeStubs, diagnose_names_the_first_place_that_answers)
{
    relay::RelayServer failing;
    failing.addStandardRoutes();
    // This server is reachable but refuses every request with 503, which separates a relay that
    // answers badly from one that does not answer.
    failing.addHook([](const relay::RelayRequest&) { return std::optional(relay::HookAction::refuse(503)); });
    const QString failingOrigin
        = QStringLiteral("http://127.0.0.1:") + QString::number(failing.listen(QHostAddress::LocalHost));

    struct Row {
        const char* name;
        QString relayBase, webOrigin, connectivity, traceOrigin;
        ReachVerdict verdict;
    };
    // The relay is asked first, and a good answer settles it. Otherwise a live web origin means
    // relayDown, whether the relay was dead or gave a 503. If that is dead too, one answer from
    // the connectivity or trace address is enough for likelyBlocked, and only silence from all
    // four gives offline.
    const std::vector<Row> rows {
        { "relay_ok", origins[0] + u'/', dead, dead, dead, ReachVerdict::relayOk },
        { "relay_down", dead, origins[1], origins[2], origins[3], ReachVerdict::relayDown },
        { "relay_answers_503", failingOrigin, origins[1], dead, dead, ReachVerdict::relayDown },
        { "blocked_by_connectivity_check", dead, dead, origins[2], dead, ReachVerdict::likelyBlocked },
        { "blocked_by_trace", dead, dead, dead, origins[3], ReachVerdict::likelyBlocked },
        { "offline", dead, dead, dead, dead, ReachVerdict::offline },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(await(ReachProbe::diagnose(row.relayBase, { row.webOrigin, row.connectivity, row.traceOrigin })),
            row.verdict);
    }
    const auto healthLines = relay.logOf(QStringLiteral("http"));
    // Only the first row points at this relay, so six diagnoses leave one request in its log.
    ASSERT_EQ(healthLines.size(), 1u);
    EXPECT_EQ(healthLines[0]["path"], "/api/health"); // no double slash from the trailing "/"
    // Unlike requests sent through ProtoClient, the probe must go out without the protocol header.
    EXPECT_FALSE(healthLines[0]["headers"].contains("x-velkani-proto"));
}

TEST_F(ProbeStubs, measure_reports_cold_warm_and_spread_and_gives_up_on_a_bad_status)
{
    const auto report = await(NetQuality::measure(origins[0] + u'/'));
    ASSERT_TRUE(report.has_value());
    // Zero is allowed because a loopback round trip can take less than the unit of measurement.
    EXPECT_GE(report->cold, 0);
    EXPECT_GE(report->spread, 0);
    // One full measurement makes four requests. The counts below build on this number.
    EXPECT_EQ(relay.logOf(QStringLiteral("http")).size(), 4u);

    relay.addHook([](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        // The first measurement used requests 1 to 4, so the second starts at 5 and its third
        // request is number 7.
        if (r.count == 7) // the third request of the second measurement
            return relay::HookAction::refuse(503);
        return std::nullopt;
    });
    EXPECT_FALSE(await(NetQuality::measure(origins[0])).has_value());
    // Four requests plus three: the measurement stops at the first bad status and does not send
    // its fourth.
    EXPECT_EQ(relay.logOf(QStringLiteral("http")).size(), 7u);
}

} // namespace
} // namespace velkani
