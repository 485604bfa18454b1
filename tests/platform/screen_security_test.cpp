/*
 * Checks that the screen protection is switched at the host only when the first hold is taken and
 * the last one is given back. The bridge counts holds, and screens take part by acquire and
 * release, by hold(), or by an object that holds for its lifetime. Messages to the host are sent
 * without waiting, so the tests let them arrive before they look at the recorded calls. The last
 * tests cover a host that is absent or refuses, and the call that comes from the host about a
 * screenshot.
 */
#include "app/platform/screen_security.h"
#include "tests/platform/host_fixture.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

class ScreenSecurityTest : public HostFixture {
protected:
    // The "on" values the host was sent with `method`, in order.
    std::vector<bool> sent(const FakeChannel& host, const QString& method = u"setSecure"_s)
    {
        // The bridge's calls give nothing to await, so the messages must be let through before the
        // list is read.
        settle();
        std::vector<bool> values;
        for (const auto& call : host.calls) {
            // The map from args() is a temporary that lives only to the end of the next statement,
            // so the value is read there at once.
            if (call.method == method)
                values.push_back(args(call).find(u"on")->toBool());
        }
        return values;
    }
};

TEST_F(ScreenSecurityTest, only_the_first_hold_and_the_last_release_reach_the_host)
{
    FakeChannel& host = serve(u"velkani/screen_security"_s);
    ScreenSecurity security(app);
    security.acquire();
    security.acquire();
    security.release();
    EXPECT_EQ(sent(host), std::vector<bool> { true }); // two acquires, one release: still protected
    security.release();
    // The count goes 1, 2, 1, 0 and then stays at 0. If it fell to -1, the next acquire would
    // bring it only to 0 and protection would not come on.
    security.release(); // nothing left to release
    EXPECT_EQ(sent(host), (std::vector<bool> { true, false }));
    EXPECT_EQ(security.holds(), 0);
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(args(host.calls[0]).size(), 1u);
}

TEST_F(ScreenSecurityTest, hold_moves_one_screen_hold_and_sends_nothing_when_unchanged)
{
    FakeChannel& host = serve(u"velkani/screen_security"_s);
    ScreenSecurity security(app);
    // The first argument says whether this screen holds already, the second whether it should, and
    // the result is what to pass next time. Being told it holds already, the bridge takes no new
    // hold here.
    EXPECT_TRUE(security.hold(true, true));
    EXPECT_FALSE(security.hold(false, false));
    EXPECT_TRUE(sent(host).empty());
    // Off to on takes a hold and sends true; on to on changes nothing; on to off releases it and
    // sends false.
    bool held = security.hold(false, true);
    held = security.hold(held, true);
    EXPECT_TRUE(held);
    EXPECT_EQ(security.holds(), 1);
    EXPECT_FALSE(security.hold(held, false));
    EXPECT_EQ(sent(host), (std::vector<bool> { true, false }));
}

TEST_F(ScreenSecurityTest, secure_screen_state_holds_for_the_screens_lifetime)
{
    FakeChannel& host = serve(u"velkani/screen_security"_s);
    ScreenSecurity security(app);
    {
        SecureScreenState first(security);
        SecureScreenState second(security);
        EXPECT_TRUE(first.holding());
        EXPECT_EQ(security.holds(), 2);
    }
    // Both objects have released on leaving the block, and although there were two, the host heard
    // one true and one false.
    EXPECT_EQ(security.holds(), 0);
    EXPECT_EQ(sent(host), (std::vector<bool> { true, false }));
}

TEST_F(ScreenSecurityTest, a_missing_host_handler_is_silent_but_a_host_error_is_logged)
{
    ScreenSecurity security(app);
    security.acquire();
    security.setSwitcherPrivacy(true);
    settle();
    EXPECT_FALSE(wasLogged(u"error", u"screen_security"));

    FakeChannel& host = serve(u"velkani/screen_security"_s);
    host.answer = [](const MethodCall&) { return MethodResult::error(u"unsupported"_s, u"no capture exclusion"_s); };
    security.setSwitcherPrivacy(false);
    // Beyond checking the value, this call lets the host's refusal arrive, so it has to come
    // before the look at the log.
    EXPECT_EQ(sent(host, u"setSwitcherPrivacy"_s), std::vector<bool> { false });
    EXPECT_TRUE(wasLogged(u"error", u"screen_security"));
}

TEST_F(ScreenSecurityTest, screenshot_handler_stays_bound_after_the_callback_is_cleared)
{
    ScreenSecurity security(app);
    int shots = 0;
    security.setOnScreenshot([&shots] { ++shots; });
    EXPECT_TRUE(hostCall(u"velkani/screen_security"_s, u"onScreenshot"_s).ok());
    EXPECT_EQ(shots, 1);
    // Clearing the callback must not take the handler off the channel, or the host's next call
    // would get an error instead of an empty answer.
    security.setOnScreenshot({});
    const MethodResult answer = hostCall(u"velkani/screen_security"_s, u"onScreenshot"_s);
    EXPECT_TRUE(answer.ok()); // still served, not "not implemented"
    EXPECT_TRUE(answer.value.isNull());
    EXPECT_EQ(shots, 1);
}

} // namespace
} // namespace velkani::test
