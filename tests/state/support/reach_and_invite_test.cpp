// The reachability probe while connected mode waits for the relay: one at a
// time, at most once a minute after the last finished, and a verdict logged
// only when it changes; and the invite link's token, fresh while more than
// six days of it are left.

#include "app/data/invites.h"
#include "app/state/common/completion.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/contacts/my_invite.h"
#include "app/state/relay/reach_watch.h"
#include "app/state/relay/relay_family.h"
#include "tests/state/relay_fixture.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// A diagnosis that answers `verdict` once `release` is finished.
QCoro::Task<ReachVerdict> heldDiagnosis(Completion release, ReachVerdict verdict)
{
    co_await release.wait();
    co_return verdict;
}

class ReachProbeTest : public RelayStateTest {
protected:
    void SetUp() override
    {
        RelayStateTest::SetUp();
        state().update([](AppStateValues& v) { v.connected = true; });
        state().relay().reachWatch().diagnose = [this](QString) {
            ++m_runs;
            return heldDiagnosis(m_release, m_verdict);
        };
    }

    Completion m_release;
    ReachVerdict m_verdict = ReachVerdict::relayDown;
    int m_runs = 0;
};

TEST_F(ReachProbeTest, probes_asked_within_a_minute_of_the_last_one_run_once)
{
    QCoro::Task<> first = state().relay().probeReachability();
    await(state().relay().probeReachability());
    EXPECT_EQ(m_runs, 1) << "a probe is running";
    m_release.finish();
    await(std::move(first));
    EXPECT_EQ(state().relay().reachVerdict(), ReachVerdict::relayDown);
    EXPECT_EQ(logged(u"net"_s, u"reach_verdict"), std::vector<std::string> { R"({"v":"relay_down"})" });

    advance(std::chrono::milliseconds(59'999));
    await(state().relay().probeReachability());
    EXPECT_EQ(m_runs, 1);
    advance(std::chrono::milliseconds(1));
    await(state().relay().probeReachability());
    EXPECT_EQ(m_runs, 2);
    EXPECT_EQ(count(u"net"_s, u"reach_verdict"), 1u) << "the same verdict is not logged again";

    m_verdict = ReachVerdict::likelyBlocked;
    advance(std::chrono::minutes(1));
    await(state().relay().probeReachability());
    EXPECT_EQ(logged(u"net"_s, u"reach_verdict").back(), R"({"v":"likely_blocked"})");

    state().update([](AppStateValues& v) { v.connected = false; });
    advance(std::chrono::minutes(1));
    await(state().relay().probeReachability());
    EXPECT_EQ(m_runs, 3) << "no probe outside connected mode";
}

TEST_F(ReachProbeTest, a_watch_destroyed_while_its_probe_runs_leaves_the_probe_to_end_on_its_own)
{
    auto watch = std::make_unique<ReachWatch>();
    watch->diagnose = [this](QString) { return heldDiagnosis(m_release, ReachVerdict::likelyBlocked); };
    QCoro::Task<bool> probing = watch->probe(u"https://relay.test"_s);
    watch.reset();
    m_release.finish();
    EXPECT_TRUE(await(std::move(probing))) << "the running probe still answers its own verdict";
}

using InviteTokenTest = RelayStateTest;

TEST_F(InviteTokenTest, the_link_keeps_a_token_with_more_than_six_days_left_and_replaces_one_with_five)
{
    // An account that never connects: no channel timers run while time passes.
    state().update([](AppStateValues& v) { v.accountId = u"acct-invite"_s; });
    const qint64 day = 86'400'000;
    const struct {
        const char* name;
        qint64 leftMs;
        bool kept;
    } rows[] = {
        { "five days left", 5 * day, false },
        { "six days left", 6 * day, false },
        { "six days and a millisecond left", 6 * day + 1, true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString token = QString::fromLatin1(row.name).replace(u' ', u'-');
        state().issuePreAuth(token, m_clock.nowMs() + row.leftMs);
        const std::optional<QString> link = state().contacts().myInviteUri();
        ASSERT_TRUE(link);
        const std::optional<VelkaniInvite> invite = VelkaniInvite::tryParse(*link);
        ASSERT_TRUE(invite && invite->preAuth);
        EXPECT_EQ(*invite->preAuth == token, row.kept);
        EXPECT_EQ(state().contacts().myInviteUri(), link) << "the same token twice";
        // The next row starts without a fresh token.
        advance(std::chrono::milliseconds(MyInvite::kTokenLifeMs));
    }
}

} // namespace
} // namespace velkani::test
