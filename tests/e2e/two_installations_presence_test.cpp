// Presence between two installations on the local relay: what A shows of B
// after its chat list's refresh round, as B changes what it shares with A.
// The relay answers A's query from B's live connection, and B's own "pres"
// controls reach A sealed.

#include "tests/e2e/installations_fixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

class TwoInstallationsPresenceTest : public InstallationsTest {
protected:
    void SetUp() override { startInstallations(2); }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }

    // What A's chat list would show of B: "online", "offline" (no time),
    // "offline at <ms>" or "nothing".
    std::string shownOfBAtA()
    {
        const Json shown = a().ask(Json { { "op", "presence" }, { "with", account(1).toStdString() } });
        if (shown.value("shown", false) != true)
            return "nothing";
        if (shown.value("online", false) == true)
            return shown["lastSeen"].is_null() ? "online" : "online at " + shown["lastSeen"].dump();
        return shown["lastSeen"].is_null() ? "offline" : "offline at " + shown["lastSeen"].dump();
    }
    bool shownBecomes(const std::string& expected)
    {
        return eventually([&] { return shownOfBAtA() == expected; }, 20s);
    }
    void bSetsRuleForA(int bits)
    {
        ASSERT_EQ(
            b().ask(Json { { "op", "presencePolicy" }, { "with", account(0).toStdString() }, { "bits", bits } }), ok());
    }
};

TEST_F(TwoInstallationsPresenceTest, a_shows_of_b_only_what_b_shares_with_it)
{
    if (HasFatalFailure() || IsSkipped())
        return;
    // One refresh round asks the relay, which sees B connected.
    ASSERT_EQ(a().ask(Json { { "op", "presenceRefresh" } }), ok());
    EXPECT_TRUE(shownBecomes("online")) << shownOfBAtA();

    // Hidden from A: B says offline without a time, and the relay keeps B
    // private, so a further round brings nothing back.
    bSetsRuleForA(1);
    EXPECT_TRUE(shownBecomes("offline")) << shownOfBAtA();
    ASSERT_EQ(a().ask(Json { { "op", "presenceRefresh" } }), ok());
    EXPECT_FALSE(eventually([&] { return shownOfBAtA() != "offline"; }, 3s)) << shownOfBAtA();

    // Only the last-seen time hidden: online again, and offline later, both
    // without a time.
    bSetsRuleForA(2);
    EXPECT_TRUE(shownBecomes("online")) << shownOfBAtA();
    ASSERT_EQ(b().ask(Json { { "op", "presencePause" } }), ok());
    EXPECT_TRUE(shownBecomes("offline")) << shownOfBAtA();
}

} // namespace

} // namespace velkani::test
