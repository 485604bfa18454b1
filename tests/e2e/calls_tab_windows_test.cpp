// The Calls tab of two installations after real calls between them, each
// the whole app in a real window on a virtual X display, over the local
// relay with coturn, test media and a private sound server each: A's call
// that B declines, a call B answers and A ends, and a call A gives up
// before B answers (a missed call for B). Each window shows its log in
// every bucket and a search; B's missed-call notice, tapped while B shows
// the recordings, brings B's log back with A's newest entry lit.
// Pictures of every stage go to the folder the test prints.

#include "tests/e2e/calls_fixture.h"
#include "tests/e2e/windows_fixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

constexpr int kWindowWidth = 480;

class CallsTabWindowsTest : public CallMediaOf<WindowsTest> {
protected:
    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }

    void openApps()
    {
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(peer(i).ask(Json { { "op", "shell" }, { "tourSeen", true } }), ok());
            openApp(i);
            ASSERT_TRUE(eventually([&] { return shows(peer(i), u"screen.HomeScreen"_s); }, kStageWait))
                << "installation " << i << " showed no home";
            ASSERT_TRUE(eventually([&] { return state(peer(i)).value("live", false); }, kStageWait))
                << "the app of installation " << i << " never joined the relay";
        }
    }
    // A calls B and waits until B rings.
    void ringB()
    {
        ASSERT_EQ(a().ask(Json { { "op", "call" }, { "with", account(1).toStdString() } }), ok());
        ASSERT_TRUE(phaseBecomes(b(), "incoming")) << state(b()).dump();
    }
    static void typePin(PeerProcess& program)
    {
        for (const char digit : std::string("135790"))
            ASSERT_EQ(click(program, std::string("pin-key-") + digit), ok());
    }
    // The app asks a new user for a PIN after a while: one is chosen.
    static void passPinGate(PeerProcess& program)
    {
        if (!shows(program, u"pin-setup-gate"_s))
            return;
        ASSERT_NO_FATAL_FAILURE(typePin(program));
        ASSERT_TRUE(
            eventually([&] { return textShown(program, u"Enter it again"_s, u"pin-setup-gate"_s); }, kStageWait));
        ASSERT_NO_FATAL_FAILURE(typePin(program));
        ASSERT_TRUE(eventually([&] { return !shows(program, u"pin-setup-gate"_s); }, kStageWait)) << "no PIN taken";
        // Its notice lies over the tab's bar until it goes.
        ASSERT_TRUE(eventually([&] { return !shows(program, u"notice"_s); }, kStageWait));
    }
    void bothIdle()
    {
        ASSERT_TRUE(phaseBecomes(a(), "idle")) << state(a()).dump();
        ASSERT_TRUE(phaseBecomes(b(), "idle")) << state(b()).dump();
    }
    // Whether the home draws `text` (the tab's page is laid out by the home's tabs).
    static bool tabShows(PeerProcess& program, const QString& text)
    {
        return eventually([&] { return textShown(program, text, u"screen.HomeScreen"_s); }, kStageWait);
    }
    static bool listShows(PeerProcess& program, const QString& text) { return tabShows(program, text); }
};

TEST_F(CallsTabWindowsTest, real_calls_fill_both_logs_in_their_buckets_and_a_missed_call_notice_lights_the_caller)
{
    startCallMedia();
    if (HasFatalFailure())
        return;
    startWindows(2, kWindowWidth);
    if (HasFatalFailure() || IsSkipped())
        return;
    openApps();
    if (HasFatalFailure())
        return;

    // Declined by B.
    ASSERT_NO_FATAL_FAILURE(ringB());
    ASSERT_EQ(b().ask(Json { { "op", "callDecline" } }), ok());
    ASSERT_NO_FATAL_FAILURE(bothIdle());
    // Answered by B, ended by A once connected.
    ASSERT_NO_FATAL_FAILURE(ringB());
    ASSERT_EQ(b().ask(Json { { "op", "callAnswer" } }), ok());
    ASSERT_TRUE(eventually([&] { return state(a()).value("connected", false); }, kStageWait)) << state(a()).dump();
    ASSERT_EQ(a().ask(Json { { "op", "callHangUp" } }), ok());
    ASSERT_NO_FATAL_FAILURE(bothIdle());
    // Given up by A before B answered: missed for B.
    ASSERT_NO_FATAL_FAILURE(ringB());
    ASSERT_EQ(a().ask(Json { { "op", "callHangUp" } }), ok());
    ASSERT_NO_FATAL_FAILURE(bothIdle());

    for (PeerProcess* side : { &a(), &b() }) {
        ASSERT_NO_FATAL_FAILURE(passPinGate(*side));
        ASSERT_EQ(click(*side, "nav-tab-1"), ok());
        if (!tabShows(*side, u"Call history lives only on this device — encrypted, never synced."_s)) {
            shoot("no-log");
            FAIL() << "no call log";
        }
    }
    EXPECT_TRUE(listShows(a(), u"Declined · Voice"_s));
    EXPECT_TRUE(listShows(a(), u"Outgoing · Voice"_s));
    EXPECT_TRUE(listShows(a(), u"Cancelled · Voice"_s));
    EXPECT_TRUE(listShows(b(), u"Declined · Voice"_s)) << "B's declined call is a missed one";
    EXPECT_TRUE(listShows(b(), u"Incoming · Voice"_s));
    EXPECT_TRUE(listShows(b(), u"Missed · Voice"_s));
    shoot("logs-all");
    const char* chips[] = { "incoming", "outgoing", "missed", "cancelled" };
    for (int chip = 1; chip <= 4; ++chip) {
        const std::string name = "calls.chip-" + std::to_string(chip);
        ASSERT_EQ(click(a(), name), ok());
        ASSERT_EQ(click(b(), name), ok());
        shoot(std::string("logs-") + chips[chip - 1]);
    }
    EXPECT_TRUE(listShows(a(), u"Declined · Voice"_s)) << "A's declined call is cancelled";
    EXPECT_FALSE(textShown(a(), u"Outgoing · Voice"_s, u"screen.HomeScreen"_s));
    ASSERT_EQ(click(b(), "calls.chip-3"), ok());
    EXPECT_TRUE(listShows(b(), u"Missed · Voice"_s));
    EXPECT_FALSE(textShown(b(), u"Incoming · Voice"_s, u"screen.HomeScreen"_s));

    // A search that matches nothing, then the chips again.
    ASSERT_EQ(click(b(), "calls.chip-0"), ok());
    ASSERT_EQ(click(b(), "calls.search"), ok());
    ASSERT_EQ(typeText(b(), u"zzz"_s), ok());
    EXPECT_TRUE(tabShows(b(), u"No calls match."_s));
    shoot("search");

    // B looks at the recordings; the missed-call notice brings the log back lit.
    ASSERT_EQ(click(b(), "calls.records"), ok());
    ASSERT_TRUE(tabShows(b(), u"Call Recordings"_s));
    ASSERT_EQ(b().ask(Json { { "op", "callMissedTap" }, { "with", account(0).toStdString() } }), ok());
    ASSERT_TRUE(tabShows(b(), u"Call Logs"_s)) << "the log never came back";
    EXPECT_FALSE(textShown(b(), u"Call Recordings"_s, u"screen.HomeScreen"_s));
    EXPECT_TRUE(listShows(b(), u"Missed · Voice"_s)) << "the filters were reset";
    shoot("spotlight");
}

} // namespace

} // namespace velkani::test
