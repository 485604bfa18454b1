// The Echo profile of a public Echo over the state and the local relay's
// Echo service: the standing line while it is read and after, with its
// plurals and the badge hint, and the role and review facts.

#include "app/screens/echo/echo_profile.h"
#include "tests/screens/echo/echo_window_fixture.h"
#include "tests/screens/screen_shots.h"

namespace velkani::test {
namespace {

class EchoProfileScreenTest : public EchoWindowTest { };

TEST_F(EchoProfileScreenTest, the_standing_reads_then_counts_with_its_plurals_and_the_badge_hint)
{
    attuneAndOpen("open");
    EchoProfileController profile;
    profile.setEchoId(u"E1"_s);
    ASSERT_TRUE(profile.found());
    EXPECT_EQ(profile.handle(), u":::waves"_s);
    EXPECT_EQ(profile.role(), u"Conductor"_s);
    EXPECT_EQ(profile.fact(u"review"_s), u"Open — every post is live at once"_s);
    EXPECT_EQ(profile.fact(u"state"_s), u"Open"_s);
    EXPECT_EQ(profile.standingLine(), u"Standing: reading…"_s);

    ASSERT_EQ(await(echoes().postPublic(u"E1"_s, u"first"_s)), std::nullopt);
    auto opening = showEchoProfileSheet(page(), {}, u"E1"_s);
    VELKANI_WAIT_TRUE(echoes().standing(u"E1"_s) != nullptr);
    VELKANI_WAIT_EQ(
        profile.standingLine(), u"1 live post · 0 Amplifies received · 0 Reverbs — Bronze at three live posts"_s);
    VELKANI_WAIT_TRUE(shown(u"profile-standing"_s) != nullptr);
    EXPECT_EQ(shown(u"profile-standing"_s)->property("english").toString(), profile.standingLine());
    saveScreenShots(m_window.get(), u"echo-profile"_s);
}

} // namespace
} // namespace velkani::test
