// The one-to-one call screen in a live call: this account booted and joined
// to the local relay, the host's call recorder channel beside it, and the
// peer's own call engine over the app's real media engine with test
// sources and a private sound server. What the peer sends reaches the
// state as a received call control; what the state seals for the peer is
// handed to the peer's engine. The call is answered on screen and the
// controls that reach the engine act in the active phase: the running time
// and the pill counting it, Record asking for consent and the peer's no,
// Transcribe and Summarize with their notices, the peer's request to record
// answered on the consent card with the recording chip's Stop, the peer's
// switch to video taken on its card, an own screen shared with its chip,
// and the peer's shared screen expanded to full screen and left again.

#include "app/calls/call_engine.h"
#include "app/calls/gst/gst_media_engine.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/screens/screens_qml.h"
#include "app/state/app_scope.h"
#include "app/state/calls/calls_family.h"
#include "app/state/inbound/inbound_family.h"
#include "channels/binary_messenger.h"
#include "host/call_recorder_channel.h"
#include "tests/e2e/virtual_display.h"
#include "tests/kit/kit_qml_fixture.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/screen_window.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/sound_server.h"
#include "tests/support/wait.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {
namespace {

constexpr char kHost[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 820
        // What lies under the call layer: the app's own screens.
        property int tapsUnder: 0
        MouseArea { anchors.fill: parent; onClicked: tapsUnder++ }
        CallHost { objectName: "host"; anchors.fill: parent }
    })";

constexpr char kPill[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 120
        CallPill {}
    })";

std::unique_ptr<test::SoundServer> sound;

class CallScreenLiveTest : public test::SendRoadTest {
protected:
    static void SetUpTestSuite()
    {
        test::registerScreenWindowTypes();
        // The media engine gathers on loopback only and plays test sources.
        qputenv("VELKANI_ICE_ADDRESSES", "127.0.0.1");
        qputenv("VELKANI_MEDIA_SOURCES", "test");
        sound = std::make_unique<test::SoundServer>();
        if (!sound->start(u"load-module module-null-sink sink_name=speaker\n"_s))
            sound.reset();
    }
    static void TearDownTestSuite() { sound.reset(); }
    void SetUp() override
    {
        qputenv("VELKANI_CALL_FALLBACK_STUN", "");
        if (!sound)
            VELKANI_SKIP_OR_FAIL("pulseaudio is needed for a private sound server");
        SendRoadTest::SetUp();
        if (HasFatalFailure())
            return;
        m_recorder = std::make_unique<host::CallRecorderChannel>(m_pipe.hostEnd());
        state().setHostMessenger(&m_pipe.appEnd());
        VELKANI_WAIT_TRUE(state().calls().recordings().recorderAvailable());
        AppScope::instance().setState(&state());
        makePeerEngine();
    }
    void TearDown() override
    {
        m_window.reset();
        m_pill.reset();
        if (m_peerEngine)
            m_peerEngine->shutdown();
        if (m_state) {
            state().callEngine().shutdown();
            test::drainEvents();
            state().setHostMessenger(nullptr);
            AppScope::instance().release(m_state.get());
        }
        SendRoadTest::TearDown();
        m_recorder.reset();
    }

    // The peer's engine: what it sends reaches the state as the inbound road
    // hands a call control on. Its recorder is its own: it records from the
    // consent it gets until it is told to stop.
    void makePeerEngine()
    {
        CallEngineCallbacks peer;
        peer.send = [this](const QString&, const Json& signal) {
            auto receiving = state().inbound()._applyControl(m_peer.id, signal, m_clock.nowMs());
            Q_UNUSED(receiving);
        };
        peer.log = [](const QString&, const QString&, const Json&) {};
        peer.hideMyId = [] { return false; };
        peer.noiseCancel = [] { return false; };
        peer.raiseSurface = [] {};
        peer.lowerSurface = [] {};
        peer.ringtoneFor = [](const QString&, bool) { return QString(); };
        peer.iceServers = []() -> QCoro::Task<Json> { co_return Json::array(); };
        m_peerEngine
            = std::make_unique<CallEngine>(std::move(peer), []() -> MediaEngine& { return gst::processMediaEngine(); });
        m_peerEngine->canRecord = [] { return true; };
        m_peerEngine->startRecording = [this] { m_peerEngine->setLocalRecording(true); };
        m_peerEngine->stopRecording = [this] { m_peerEngine->setLocalRecording(false); };
    }
    CallEngine& peer() { return *m_peerEngine; }
    CallEngine& mine() { return state().callEngine(); }
    void pumpToPeer()
    {
        const std::vector<Json> controls = controlsFor(m_peer.id, "call");
        for (; m_handed < controls.size(); ++m_handed) {
            auto handling = m_peerEngine->handleCtl(me(), controls[m_handed].at("ctl"));
            Q_UNUSED(handling);
        }
    }
    // Carries the signals and keeps the manual clock (the engines' timers
    // and the screen's ticker run on it) in step with real time until
    // `done` holds, for at most 30 s.
    bool until(const std::function<bool()>& done)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30'000) {
            pumpToPeer();
            if (done())
                return true;
            m_clock.advance(50ms);
            test::waitUntil([] { return false; }, 50ms);
        }
        return done();
    }

    // Moves the manual clock a second at a time, letting the windows and
    // the media answer in between.
    void passSeconds(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            m_clock.advance(1s);
            test::waitUntil([] { return false; }, 100ms);
        }
    }
    void load(std::unique_ptr<QQuickWindow>& into, const char* qml)
    {
        m_engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&m_engine);
        component.setData(qml, QUrl(u"inline.qml"_s));
        into.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(into) << component.errorString().toStdString();
        into->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(into.get()));
    }
    QQuickItem* shown(const QString& name, QQuickWindow* window = nullptr) const
    {
        return test::shownNamed((window ? window : m_window.get())->contentItem(), name);
    }
    bool showsSoon(const char* name)
    {
        return until([&] { return shown(QString::fromUtf8(name)) != nullptr; });
    }
    bool goneSoon(const char* name)
    {
        return until([&] { return shown(QString::fromUtf8(name)) == nullptr; });
    }
    QString english(const char* name, QQuickWindow* window = nullptr) const
    {
        QQuickItem* item = shown(QString::fromUtf8(name), window);
        return item ? item->property("english").toString() : QString();
    }
    QString labelOf(const char* name) const
    {
        QQuickItem* button = shown(QString::fromUtf8(name));
        return button ? button->property("label").toString() : QString();
    }
    bool reads(const char* name, const QString& text)
    {
        return until([&] { return english(name) == text; });
    }
    bool labelled(const char* name, const QString& label)
    {
        return until([&] { return labelOf(name) == label; });
    }
    // Taps the middle of the shown item called `name` once two frames drew it in one place.
    void tap(const char* name)
    {
        std::optional<QPoint> last;
        QPoint centre;
        const bool steady = until([&] {
            m_window->update();
            test::waitUntil([] { return false; }, 20ms);
            QQuickItem* item = shown(QString::fromUtf8(name));
            if (!item) {
                last.reset();
                return false;
            }
            centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
            return std::exchange(last, centre) == centre;
        });
        ASSERT_TRUE(steady) << name << " never stood still on screen";
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre);
    }
    static QString noticeText()
    {
        QQuickItem* notice = NoticeSlot::instance()->current();
        return notice ? notice->property("english").toString() : QString();
    }
    bool noticed(const QString& text)
    {
        return until([&] { return noticeText() == text; });
    }
    // The peer calls; the call is answered with the screen's Accept.
    void answeredCall(bool video = false)
    {
        load(m_window, kHost);
        if (HasFatalFailure())
            return;
        auto placing = peer().startCall(me(), video);
        Q_UNUSED(placing);
        ASSERT_TRUE(reads("call.status", video ? u"Incoming video call"_s : u"Incoming call"_s))
            << english("call.status").toStdString();
        // The shell mounts the call layer by the phase the state keeps.
        EXPECT_EQ(state().values().callPhase, CallPhase::incoming);
        tap("call-accept-btn");
        ASSERT_TRUE(until([&] { return mine().phase() == CallPhase::active && peer().phase() == CallPhase::active; }))
            << phaseName(mine().phase()).toStdString() << " / " << phaseName(peer().phase()).toStdString();
        EXPECT_EQ(state().values().callPhase, CallPhase::active);
    }

    std::unique_ptr<CallEngine> m_peerEngine;
    std::size_t m_handed = 0;
    channels::ChannelPipe m_pipe;
    std::unique_ptr<host::CallRecorderChannel> m_recorder;
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickWindow> m_pill;
};

const QRegularExpression kRunningTime(u"^(\\d\\d):(\\d\\d)$"_s);

int secondsShown(const QString& text)
{
    const QRegularExpressionMatch time = kRunningTime.match(text);
    return time.hasMatch() ? time.captured(1).toInt() * 60 + time.captured(2).toInt() : -1;
}

TEST_F(CallScreenLiveTest, an_answered_call_counts_its_time_on_the_screen_and_on_the_pill)
{
    answeredCall();
    if (HasFatalFailure())
        return;
    const QString title = english("call.title");
    EXPECT_FALSE(title.isEmpty());
    ASSERT_TRUE(until([&] { return secondsShown(english("call.status")) >= 0; }))
        << english("call.status").toStdString();
    EXPECT_FALSE(shown(u"call.avatar-hidden"_s)) << "a known caller who shows themselves";
    // Five seconds of the call's clock later, five more on the screen: the
    // ticker rebuilds each second, and any rebuild in between may already
    // show the next second.
    const int before = secondsShown(english("call.status"));
    passSeconds(5);
    const int after = secondsShown(english("call.status"));
    EXPECT_GE(after, before + 5) << english("call.status").toStdString() << " after " << before;
    EXPECT_LE(after, before + 6) << english("call.status").toStdString() << " after " << before;
    test::saveScreenShots(m_window.get(), u"call-live"_s);

    tap("call.minimise");
    VELKANI_WAIT_TRUE(state().values().callMinimized);
    load(m_pill, kPill);
    const auto pillSeconds = [&] {
        const QString label = english("call.pill-label", m_pill.get());
        return label.startsWith(title + u" · "_s) ? secondsShown(label.mid(title.size() + 3)) : -1;
    };
    ASSERT_TRUE(test::waitUntil([&] { return pillSeconds() >= 0; }, 10s))
        << english("call.pill-label", m_pill.get()).toStdString();
    const int onPill = pillSeconds();
    EXPECT_GE(onPill, after);
    passSeconds(1);
    EXPECT_GE(pillSeconds(), onPill + 1) << "the pill counts each second";
    EXPECT_LE(pillSeconds(), onPill + 2);
    test::saveScreenShots(m_pill.get(), u"call-live-pill"_s);
    QQuickItem* back = shown(u"call.pill-return"_s, m_pill.get());
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(
        m_pill.get(), Qt::LeftButton, {}, back->mapToScene(QPointF(back->width() / 2, back->height() / 2)).toPoint());
    EXPECT_TRUE(until([&] { return !state().values().callMinimized; }));
}

TEST_F(CallScreenLiveTest, record_asks_the_peer_and_their_no_shows_on_record_transcribe_and_summarize)
{
    answeredCall();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(labelled("call.record", u"Record"_s)) << labelOf("call.record").toStdString();
    tap("call.record");
    ASSERT_TRUE(labelled("call.record", u"Asking…"_s)) << labelOf("call.record").toStdString();
    ASSERT_TRUE(until([&] { return peer().session()->peerAsksRecording; })) << "the request reached the peer";
    test::saveScreenShots(m_window.get(), u"call-record-asking"_s);
    // While the request waits, Transcribe says what happens at the end and asks nothing more.
    tap("call.transcribe");
    EXPECT_TRUE(noticed(u"When this call ends, its recording is transcribed on this device — see Calls → Records."_s))
        << noticeText().toStdString();
    EXPECT_TRUE(labelled("call.transcribe", u"Text ✓"_s));
    EXPECT_EQ(controlsFor(m_peer.id, "call").size(), m_handed);
    tap("call.transcribe");
    EXPECT_TRUE(labelled("call.transcribe", u"Transcribe"_s));

    peer().respondRecording(false);
    ASSERT_TRUE(labelled("call.record", u"Declined"_s)) << labelOf("call.record").toStdString();
    tap("call.record");
    EXPECT_TRUE(noticed(u"They said no to recording this call."_s)) << noticeText().toStdString();
    tap("call.summarize");
    EXPECT_TRUE(noticed(u"They said no to recording this call — no transcript without it."_s))
        << noticeText().toStdString();
    EXPECT_TRUE(labelled("call.summarize", u"Summary ✓"_s));
    EXPECT_TRUE(labelled("call.transcribe", u"Text ✓"_s)) << "a summary needs the transcript";
    EXPECT_TRUE(mine().session()->autoTranscribe && mine().session()->autoSummarize);
    tap("call.transcribe");
    EXPECT_TRUE(labelled("call.summarize", u"Summarize"_s));
    EXPECT_TRUE(labelled("call.transcribe", u"Transcribe"_s));
    EXPECT_FALSE(mine().session()->autoTranscribe || mine().session()->autoSummarize);
}

TEST_F(CallScreenLiveTest, the_peers_request_to_record_is_answered_on_the_card_and_stopped_from_the_chip)
{
    answeredCall();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(peer().requestRecording());
    ASSERT_TRUE(showsSoon("call.consent-card"));
    EXPECT_TRUE(shown(u"rec-consent-accept-nx"_s)) << "the one-to-one request offers no export";
    EXPECT_TRUE(shown(u"rec-consent-reject"_s));
    test::saveScreenShots(m_window.get(), u"call-consent-card"_s);
    tap("rec-consent-accept");
    ASSERT_TRUE(until([&] { return peer().session()->recording; })) << "the consent reached the peer";
    ASSERT_TRUE(showsSoon("call.chip.recording"));
    EXPECT_TRUE(goneSoon("call.consent-card"));
    EXPECT_EQ(english("call.chip-text"), u"Recording — the other side is recording this call"_s);
    EXPECT_EQ(english("call.chip-link"), u"Stop"_s);
    test::saveScreenShots(m_window.get(), u"call-peer-recording"_s);
    tap("call.chip-link");
    EXPECT_TRUE(until([&] { return !peer().session()->recording; })) << "Stop withdrew the consent";
    EXPECT_TRUE(goneSoon("call.chip.recording"));
}

TEST_F(CallScreenLiveTest, the_peers_switch_to_video_is_taken_on_its_card_and_a_shared_screen_has_its_chip)
{
    test::VirtualDisplay display(QSize(800, 600));
    if (!display.missing().isEmpty())
        VELKANI_SKIP_OR_FAIL(display.missing().toStdString());
    // The captures end before the display does: Xlib ends a process whose
    // display went away.
    const auto endCalls = qScopeGuard([this] {
        m_peerEngine->shutdown();
        mine().shutdown();
        test::drainEvents();
    });
    answeredCall();
    if (HasFatalFailure())
        return;
    peer().requestVideoUpgrade();
    ASSERT_TRUE(showsSoon("call.video-card"));
    test::saveScreenShots(m_window.get(), u"call-video-card"_s);
    tap("video-upgrade-accept");
    ASSERT_TRUE(until([&] { return mine().session()->video && peer().session()->video; }));
    EXPECT_TRUE(showsSoon("call.self-view"));
    EXPECT_TRUE(goneSoon("call.video-card"));
    EXPECT_EQ(labelOf("call.camera"), u"Camera"_s);

    tap("call.share");
    ASSERT_TRUE(showsSoon("call.chip.sharing"));
    EXPECT_TRUE(goneSoon("call.self-view")) << "no self view while sharing";
    ASSERT_TRUE(until([&] { return english("call.chip-text") == u"Sharing your screen"_s; }))
        << english("call.chip-text").toStdString();
    EXPECT_EQ(labelOf("call.share"), u"Stop share"_s);
    test::saveScreenShots(m_window.get(), u"call-sharing"_s);
    EXPECT_TRUE(until([&] { return peer().session()->peerSharingScreen; }));
    tap("call.chip-link");
    EXPECT_TRUE(goneSoon("call.chip.sharing"));
    EXPECT_TRUE(labelled("call.share", u"Share"_s));
    EXPECT_TRUE(showsSoon("call.self-view"));

    // The peer shares: "Expand" goes full screen, where the controls
    // collapse, and "Leave full screen" comes back; no tap reaches the
    // screens under the call.
    auto sharing = peer().startScreenShare();
    Q_UNUSED(sharing);
    ASSERT_TRUE(until([&] { return english("call.chip-text") == u"They're sharing their screen"_s; }))
        << english("call.chip-text").toStdString();
    EXPECT_TRUE(showsSoon("call.share-view"));
    EXPECT_EQ(english("call.chip-link"), u"Expand"_s);
    tap("call.chip-link");
    ASSERT_TRUE(showsSoon("call.leave-full-screen"));
    EXPECT_TRUE(shown(u"call.controls-expand"_s));
    EXPECT_FALSE(shown(u"call.column"_s));
    test::saveScreenShots(m_window.get(), u"call-immersive"_s);
    tap("call.leave-full-screen");
    EXPECT_TRUE(showsSoon("call.column"));
    EXPECT_TRUE(shown(u"call.controls-card"_s)) << "the controls come back as they were";
    EXPECT_EQ(m_window->property("tapsUnder").toInt(), 0) << "a tap on the call went through to the app";
}

} // namespace
} // namespace velkani
