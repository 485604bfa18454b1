// The link verdict is logged once per change, and on this desktop the power
// snapshot stays empty while its time is still recorded.

#include "app/state/app_state.h"
#include "app/state/relay/relay_family.h"
#include "tests/state/state_fixture.h"
#include "tests/support/manual_clock.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

class LinkHealthTest : public test::StateTest { };

TEST_F(LinkHealthTest, the_same_verdict_twice_is_logged_once)
{
    int notified = 0;
    LinkHealth link([&notified] { ++notified; });
    link.applyVerdict(NetVerdict::unreachable);
    link.applyVerdict(NetVerdict::unreachable);
    link.applyVerdict(NetVerdict::healthy);
    EXPECT_EQ(
        logged(u"net"_s, u"verdict"), (std::vector<std::string> { R"({"v":"unreachable"})", R"({"v":"healthy"})" }));
    EXPECT_EQ(notified, 2);
}

TEST_F(LinkHealthTest, power_info_is_empty_here_but_timed_and_notified)
{
    test::ManualClock clock;
    AppState state(StateRole::headless);
    int notified = 0;
    QObject::connect(&state, &AppState::changed, [&notified] { ++notified; });
    state.relay().refreshPowerInfo(u"settings"_s);
    EXPECT_FALSE(state.relay().linkHealth().powerInfo());
    EXPECT_EQ(state.relay().linkHealth().powerInfoAt(), clock.nowMs());
    EXPECT_EQ(count(u"power"_s, u"info"), 0u);
    EXPECT_EQ(notified, 1);
}

} // namespace
} // namespace velkani
