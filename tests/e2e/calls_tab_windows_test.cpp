// The Calls tab of two installations after real calls between them, each
// the whole app in a real window on a virtual X display, over the local
// relay with coturn, test media and a private sound server each: A's call
// that B declines, a call B answers and A ends, and a call A gives up
// before B answers (a missed call for B). Each window shows its log in
// every bucket and a search; B's missed-call notice, tapped while B shows
// the recordings, brings B's log back with A's newest entry lit.
// Then A records a voice call and a video call, B allowing it each time:
// A's Records view lists both recordings, B's keeps none.
// Pictures of every stage go to the folder the test prints.

#include "tests/e2e/calls_fixture.h"
#include "tests/e2e/windows_fixture.h"

#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

constexpr int kCallsTabWindowWidth = 480;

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
        // Its notice lies over the tab's bar until it goes. It shows once the
        // PIN is stored, which on a loaded machine is a while after the gate
        // went: first it comes, then it goes.
        const bool noticed = eventually([&] { return shows(program, u"notice"_s); }, 15s);
        Q_UNUSED(noticed);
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
    static QStringList textsOf(PeerProcess& program, const char* under)
    {
        QStringList out;
        for (const Json& text : program.ask(Json { { "op", "texts" }, { "name", under } }).value("texts", Json()))
            out.append(qstr(text.get<std::string>()));
        return out;
    }
    // A calls B; A asks to record on the call screen, B allows it, and A
    // ends the call after a few seconds of recording.
    void recordedCall(bool video, const std::string& stage)
    {
        ASSERT_EQ(a().ask(Json { { "op", "call" }, { "with", account(1).toStdString() }, { "video", video } }), ok());
        ASSERT_TRUE(phaseBecomes(b(), "incoming")) << state(b()).dump();
        ASSERT_EQ(b().ask(Json { { "op", "callAnswer" } }), ok());
        ASSERT_TRUE(eventually([&] { return state(a()).value("connected", false); }, kStageWait)) << state(a()).dump();
        ASSERT_TRUE(eventually([&] { return textShown(a(), u"Record"_s, u"call.screen"_s); }, kStageWait))
            << textsOf(a(), "call.screen").join(u" | "_s).toStdString();
        ASSERT_EQ(click(a(), "call.record"), ok());
        ASSERT_TRUE(eventually([&] { return shows(b(), u"rec-consent-accept"_s); }, kStageWait))
            << "B was never asked to record: " << textsOf(b(), "call.screen").join(u" | "_s).toStdString();
        shoot(stage + "-asked");
        ASSERT_EQ(click(b(), "rec-consent-accept"), ok());
        ASSERT_TRUE(eventually([&] { return textShown(a(), u"Stop rec"_s, u"call.screen"_s); }, kStageWait))
            << "A's recorder never ran: " << textsOf(a(), "call.screen").join(u" | "_s).toStdString();
        // Long enough for the recording to have a length of its own.
        std::this_thread::sleep_for(3s);
        shoot(stage + "-recording");
        ASSERT_EQ(click(a(), "call.end"), ok());
        ASSERT_NO_FATAL_FAILURE(bothIdle());
    }
    // How many recordings of B the Records view draws: each row's title names B.
    static qsizetype recordingRows(PeerProcess& program)
    {
        const QStringList titles = textsOf(program, "audio-title");
        return titles.isEmpty() ? 0 : textsOf(program, "calls.records-view").count(titles.first());
    }
};

TEST_F(CallsTabWindowsTest, real_calls_fill_both_logs_in_their_buckets_and_a_missed_call_notice_lights_the_caller)
{
    startCallMedia();
    if (HasFatalFailure())
        return;
    startWindows(2, kCallsTabWindowWidth);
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

TEST_F(CallsTabWindowsTest, a_recorded_voice_call_and_a_recorded_video_call_fill_the_recorders_records_view)
{
    startCallMedia();
    if (HasFatalFailure())
        return;
    startWindows(2, kCallsTabWindowWidth);
    if (HasFatalFailure() || IsSkipped())
        return;
    openApps();
    if (HasFatalFailure())
        return;
    for (PeerProcess* side : { &a(), &b() })
        ASSERT_NO_FATAL_FAILURE(passPinGate(*side));

    ASSERT_NO_FATAL_FAILURE(recordedCall(false, "voice"));
    ASSERT_NO_FATAL_FAILURE(recordedCall(true, "video"));

    for (PeerProcess* side : { &a(), &b() }) {
        ASSERT_NO_FATAL_FAILURE(passPinGate(*side));
        ASSERT_EQ(click(*side, "nav-tab-1"), ok());
        ASSERT_TRUE(tabShows(*side, u"Call Logs"_s));
        ASSERT_EQ(click(*side, "calls.records"), ok());
        ASSERT_TRUE(tabShows(*side, u"Call Recordings"_s));
    }
    EXPECT_TRUE(eventually([&] { return recordingRows(a()) == 2; }, kStageWait))
        << textsOf(a(), "calls.records-view").join(u" | "_s).toStdString();
    shoot("records");
    // The side that allowed the recording keeps no copy of it.
    EXPECT_TRUE(shows(b(), u"calls.records-empty"_s))
        << textsOf(b(), "calls.records-view").join(u" | "_s).toStdString();
}

} // namespace

} // namespace velkani::test
