// A group video call of three installations over the local relay and
// coturn: A starts it in their group, B and C ring; B answers from the
// ring's notification action, C joins from the chat; every member holds a
// sealed leg to each other one; then B and C leave in turn, and A, left
// alone, leaves too. Each member logs the call once.

#include "tests/e2e/calls_fixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

class ThreeInstallationsCallsTest : public CallsTest {
protected:
    ThreeInstallationsCallsTest() : CallsTest(3) { }

    // Whether the member is in the group's call with a connected leg to each
    // of `others`, and only to them.
    static bool holdsLegs(PeerProcess& member, const std::string& gid, const std::vector<QString>& others)
    {
        const Json now = groupState(member);
        if (now["phase"] != "active" || now["gid"] != gid || now["legs"].size() != others.size())
            return false;
        for (const Json& leg : now["legs"]) {
            const bool expected = std::any_of(
                others.begin(), others.end(), [&](const QString& other) { return leg["peer"] == other.toStdString(); });
            if (!expected || !leg.value("connected", false))
                return false;
        }
        return true;
    }
    static bool rings(PeerProcess& member, const std::string& gid)
    {
        const Json ringing = groupState(member)["ringing"];
        return std::find(ringing.begin(), ringing.end(), Json(gid)) != ringing.end();
    }
    static size_t groupEntries(PeerProcess& member, const std::string& gid)
    {
        const Json log = state(member)["log"];
        return std::count_if(log.begin(), log.end(), [&](const Json& entry) { return entry["peer"] == "g:" + gid; });
    }
};

TEST_F(ThreeInstallationsCallsTest, a_group_video_call_holds_sealed_legs_and_ends_when_everyone_left)
{
    if (HasFatalFailure() || IsSkipped())
        return;
    const Json chat = groupOfAll("Trio");
    ASSERT_FALSE(HasFailure());
    const std::string gid = chat["group"];
    ASSERT_EQ(peer(0).ask(Json { { "op", "groupCallStart" }, { "group", gid }, { "video", true } }), ok());
    for (int member : { 1, 2 })
        ASSERT_TRUE(eventually([&] { return rings(peer(member), gid); }, 30s))
            << "member " << member << ": " << groupState(peer(member)).dump();

    ASSERT_EQ(peer(1).ask(Json { { "op", "callNotice" }, { "action", "answer" }, { "group", true } }), ok());
    ASSERT_EQ(peer(2).ask(Json { { "op", "groupCallJoin" }, { "group", gid } }), ok());
    for (int member = 0; member < 3; ++member) {
        std::vector<QString> others;
        for (int other = 0; other < 3; ++other)
            if (other != member)
                others.push_back(account(other));
        EXPECT_TRUE(eventually([&] { return holdsLegs(peer(member), gid, others); }, 60s))
            << "member " << member << ": " << groupState(peer(member)).dump();
        EXPECT_TRUE(eventually([&] { return groupState(peer(member)).value("sealed", false); }, 30s))
            << "member " << member << ": " << groupState(peer(member)).dump();
    }
    ASSERT_FALSE(HasFailure());

    ASSERT_EQ(peer(1).ask(Json { { "op", "groupCallLeave" } }), ok());
    EXPECT_EQ(groupState(peer(1))["phase"], "idle");
    EXPECT_TRUE(eventually([&] { return holdsLegs(peer(0), gid, { account(2) }); }, 30s)) << groupState(peer(0)).dump();
    EXPECT_TRUE(eventually([&] { return holdsLegs(peer(2), gid, { account(0) }); }, 30s)) << groupState(peer(2)).dump();

    ASSERT_EQ(peer(2).ask(Json { { "op", "groupCallLeave" } }), ok());
    Json endNotice;
    EXPECT_TRUE(eventually(
        [&] {
            const Json now = groupState(peer(0));
            if (!now["endNotice"].is_null())
                endNotice = now["endNotice"];
            return now["phase"] == "idle";
        },
        30s))
        << groupState(peer(0)).dump();
    EXPECT_EQ(endNotice, "Everyone left the call");

    for (int member = 0; member < 3; ++member)
        EXPECT_TRUE(eventually([&] { return groupEntries(peer(member), gid) == 1; }, 20s))
            << "member " << member << ": " << state(peer(member)).dump();
}

} // namespace

} // namespace velkani::test
