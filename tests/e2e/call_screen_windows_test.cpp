// A one-to-one call between two installations, each the whole app in a real
// window on a virtual X display, over the local relay with coturn, test
// media and a private sound server each: A calls B, B's screen reads
// "Incoming call" and A's "Ringing" with the pulse rings; B's Accept answers
// once however often it is tapped; both go live (A reads "Connected", then
// both the running time); A minimises to the pill, which names B with the time, and
// "Return" brings the screen back; A's Camera asks to switch to video, B's
// card accepts and both show video with A's self view; B shares its screen,
// A shows the share view with "Expand", goes immersive and leaves it; B
// ends and A reads "Call ended" for 2.2 s, then shows nothing.
// Pictures of every phase go to the folder the test prints.

#include "tests/e2e/calls_fixture.h"
#include "tests/e2e/windows_fixture.h"

#include <QDateTime>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

constexpr int kCallScreenWindowWidth = 480;
const QRegularExpression kRunningTime(u"^\\d\\d:\\d\\d$"_s);

class CallScreenWindowsTest : public CallMediaOf<WindowsTest> {
protected:
    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }

    // The whole app in each window, past its launch picture, its relay
    // channel joined; each user has ended the first-run tour.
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
    static QStringList textsOf(PeerProcess& program, const char* name)
    {
        QStringList out;
        for (const Json& text : program.ask(Json { { "op", "texts" }, { "name", name } }).value("texts", Json::array()))
            out << qstr(text.get<std::string>());
        return out;
    }
    static QString statusOf(PeerProcess& program) { return textsOf(program, "call.status").value(0); }
    static bool statusReads(PeerProcess& program, const QString& text)
    {
        return eventually([&] { return statusOf(program) == text; }, kStageWait);
    }
    static bool runningTimeShown(PeerProcess& program)
    {
        return eventually([&] { return kRunningTime.match(statusOf(program)).hasMatch(); }, kStageWait);
    }
    static bool showsSoon(PeerProcess& program, const char* name)
    {
        return eventually([&] { return shows(program, QString::fromLatin1(name)); }, kStageWait);
    }
    static bool goneSoon(PeerProcess& program, const char* name)
    {
        return eventually([&] { return !shows(program, QString::fromLatin1(name)); }, kStageWait);
    }
    // Every frame of the window is checked for `text` under the item called `under` from now on.
    static void watch(PeerProcess& program, const char* text, const char* under)
    {
        ASSERT_EQ(program.ask(Json { { "op", "watchText" }, { "text", text }, { "under", under } }), ok());
    }
    static std::optional<qint64> drawnAt(PeerProcess& program, const char* text)
    {
        const Json at = program.ask(Json { { "op", "drawnAt" }, { "text", text } }).value("at", Json());
        return at.is_number() ? std::optional(at.get<qint64>()) : std::nullopt;
    }
};

TEST_F(CallScreenWindowsTest, a_call_rings_goes_live_minimises_turns_to_video_shows_a_shared_screen_and_ends)
{
    startCallMedia();
    if (HasFatalFailure())
        return;
    startWindows(2, kCallScreenWindowWidth);
    if (HasFatalFailure() || IsSkipped())
        return;
    openApps();
    if (HasFatalFailure())
        return;

    // Ringing out and in.
    ASSERT_EQ(a().ask(Json { { "op", "call" }, { "with", account(1).toStdString() } }), ok());
    if (!statusReads(b(), u"Incoming call"_s)) {
        shoot("not-ringing");
        FAIL() << statusOf(b()).toStdString() << "\nA: " << state(a()).dump() << "\nB: " << state(b()).dump();
    }
    ASSERT_TRUE(statusReads(a(), u"Ringing"_s)) << statusOf(a()).toStdString();
    EXPECT_TRUE(shows(a(), u"call.pulse"_s));
    EXPECT_TRUE(shows(b(), u"call-accept-btn"_s));
    EXPECT_FALSE(shows(b(), u"call.minimise"_s)) << "no minimising while it rings in";
    const QString bLabel = textsOf(a(), "call.title").value(0);
    EXPECT_FALSE(bLabel.isEmpty());
    shoot("ringing");

    // Answering, once; both go live.
    watch(a(), "Connected", "call.status");
    const qsizetype acceptsBefore = loggedCount(b(), u"[call] accept  "_s);
    ASSERT_EQ(click(b(), "call-accept-btn"), ok());
    // A second tap finds the button answering or gone with the ring.
    click(b(), "call-accept-btn");
    ASSERT_TRUE(runningTimeShown(b())) << statusOf(b()).toStdString();
    ASSERT_TRUE(runningTimeShown(a())) << statusOf(a()).toStdString();
    EXPECT_TRUE(drawnAt(a(), "Connected").has_value()) << "the caller went live without reading Connected";
    EXPECT_EQ(loggedCount(b(), u"[call] accept  "_s) - acceptsBefore, 1) << "one tap, one answer";
    EXPECT_TRUE(shows(a(), u"call.minimise"_s));
    const QString firstTime = statusOf(a());
    EXPECT_TRUE(eventually([&] { return statusOf(a()) != firstTime && runningTimeShown(a()); }, 5s))
        << "the running time stood at " << firstTime.toStdString();
    shoot("live");

    // Minimised to the pill and back.
    ASSERT_EQ(click(a(), "call.minimise"), ok());
    ASSERT_TRUE(showsSoon(a(), "call.pill-label"));
    EXPECT_TRUE(goneSoon(a(), "call.overlay"));
    const QString pill = textsOf(a(), "call.pill-label").value(0);
    EXPECT_TRUE(pill.startsWith(bLabel + u" · "_s)) << pill.toStdString();
    EXPECT_TRUE(kRunningTime.match(pill.mid(bLabel.size() + 3)).hasMatch()) << pill.toStdString();
    shoot("pill");
    ASSERT_EQ(click(a(), "call.pill-return"), ok());
    ASSERT_TRUE(showsSoon(a(), "call.overlay"));
    EXPECT_TRUE(goneSoon(a(), "call.pill-label"));

    // A's Camera asks to switch the audio call to video; B accepts.
    ASSERT_EQ(click(a(), "call.camera"), ok());
    EXPECT_TRUE(eventually([&] { return textsOf(a(), "call.camera").contains(u"Asking…"_s); }, kStageWait))
        << textsOf(a(), "call.camera").join(u" | ").toStdString();
    EXPECT_TRUE(textShown(a(), u"Video request sent…"_s, u"call.video-request-sent"_s));
    ASSERT_TRUE(showsSoon(b(), "call.video-card"));
    EXPECT_TRUE(textShown(b(), u"Switch to video?"_s, u"call.video-card"_s));
    shoot("video-asked");
    ASSERT_EQ(click(b(), "video-upgrade-accept"), ok());
    for (PeerProcess* side : { &a(), &b() }) {
        EXPECT_TRUE(eventually([&] { return videoFrames(state(*side)["media"]) > 10; }, kStageWait))
            << state(*side).dump();
        EXPECT_TRUE(eventually([&] { return state(*side).value("video", false); }, kStageWait)) << state(*side).dump();
        EXPECT_TRUE(goneSoon(*side, "call.avatar-box")) << "the peer's picture never took the avatar's place";
    }
    EXPECT_TRUE(showsSoon(a(), "call.self-view"));
    for (PeerProcess* side : { &a(), &b() })
        EXPECT_TRUE(drawsMovingBall(*side, u"call.remote-picture"_s)) << "the peer's camera is not drawn live";
    EXPECT_TRUE(drawsMovingBall(a(), u"call.self-picture"_s)) << "A's own camera is not drawn live";
    EXPECT_TRUE(goneSoon(b(), "call.video-card"));
    EXPECT_TRUE(goneSoon(a(), "call.video-request-sent"));
    shoot("video");

    // B shares its screen; A expands it and leaves full screen again.
    ASSERT_EQ(click(b(), "call.share"), ok());
    ASSERT_TRUE(showsSoon(a(), "call.share-view")) << "A never showed the shared screen";
    EXPECT_TRUE(eventually(
        [&] { return textShown(a(), u"They're sharing their screen"_s, u"call.chip.sharing"_s); }, kStageWait));
    EXPECT_TRUE(
        eventually([&] { return textShown(b(), u"Sharing your screen"_s, u"call.chip.sharing"_s); }, kStageWait));
    EXPECT_TRUE(textShown(a(), u"Expand"_s, u"call.chip.sharing"_s));
    EXPECT_TRUE(drawsLitPicture(a(), u"call.share-picture"_s)) << "B's shared screen is not drawn";
    shoot("shared-screen");
    ASSERT_EQ(click(a(), "call.chip-link"), ok());
    ASSERT_TRUE(showsSoon(a(), "call.leave-full-screen"));
    EXPECT_TRUE(shows(a(), u"call.controls-expand"_s)) << "the controls collapse in full screen";
    EXPECT_FALSE(shows(a(), u"call.controls-card"_s));
    EXPECT_FALSE(shows(a(), u"call.column"_s));
    shoot("immersive");
    ASSERT_EQ(click(a(), "call.leave-full-screen"), ok());
    EXPECT_TRUE(showsSoon(a(), "call.column"));
    EXPECT_TRUE(goneSoon(a(), "call.leave-full-screen"));
    EXPECT_TRUE(shows(a(), u"call.controls-card"_s)) << "the controls come back as they were";
    EXPECT_FALSE(shows(a(), u"flash-composer"_s)) << "the tap went through to the home's avatar under the call";

    // B ends: A reads "Call ended" for 2.2 s, then shows nothing.
    watch(a(), "Call ended", "call.status");
    ASSERT_EQ(click(b(), "call.end"), ok());
    EXPECT_TRUE(goneSoon(b(), "call.overlay")) << "a connected call the user ends goes at once";
    ASSERT_TRUE(eventually([&] { return drawnAt(a(), "Call ended").has_value(); }, kStageWait));
    shoot("ended");
    ASSERT_TRUE(goneSoon(a(), "call.overlay"));
    const qint64 shownFor = QDateTime::currentMSecsSinceEpoch() - *drawnAt(a(), "Call ended");
    EXPECT_GE(shownFor, 2'000) << "the end text shows for 2.2 s";
    EXPECT_LE(shownFor, 3'500);
    EXPECT_EQ(phaseOf(a()), "idle");
    shoot("after");
}

} // namespace

} // namespace velkani::test
