// The group call screen's stage of eight members drawn frame by frame: a
// headless state in a group call over the real media engine (test sources),
// seven members joined by their signals as the inbound road hands them on,
// and the screen in a 1280 x 800 window painting in software (as under
// Xvfb). A call of eight is a voice call (video takes at most four), and no
// relay carries this state's answers, so the members' legs never connect:
// the tiles draw names, dots and avatars, no video. Frame times of the
// stage while, before every frame, one member's mute turns (its signal
// through the inbound road, the page's rebuild, its badge drawn), against
// 16.7 ms and 50 ms (reported, not a pass mark).
//   group_stage_bench [frames]   (default 600)
// Run it under a display: scripts/with-display with QT_QPA_PLATFORM=xcb.

#include "app/calls/group_call_engine.h"
#include "app/data/secure_backend.h"
#include "app/state/inbound/group_controls.h"
#include "app/state/inbound/inbound_family.h"
#include "app/util/qml_engine_mode.h"
#include "bench/screens/screen_bench_common.h"
#include "tests/support/memory_secure_backend.h"

#include <QGuiApplication>
#include <QSGRendererInterface>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;
using namespace velkani;
using namespace velkani::bench;

namespace {

constexpr int kMembers = 8;
const QString kMe = u"acct-bench-me"_s;
const QString kGid = u"stage"_s;
const QString kChat = u"g:stage"_s;

constexpr char kPage[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 1280; height: 800; visible: true
        StackView {
            anchors.fill: parent
            initialItem: screen
        }
        Component { id: screen; GroupCallScreen { callName: "Stage" } }
    })";

// Runs a task of the state to its end.
template <typename T> void run(QCoro::Task<T> task, const char* what)
{
    bool done = false;
    auto wrapped = [](QCoro::Task<T> inner, bool& finished) -> QCoro::Task<> {
        co_await std::move(inner);
        finished = true;
    };
    auto running = wrapped(std::move(task), done);
    waitFor([&] { return done; }, what);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("VELKANI_MEDIA_SOURCES", "test");
    qputenv("VELKANI_ICE_ADDRESSES", "127.0.0.1");
    qputenv("VELKANI_CALL_FALLBACK_STUN", "");
    screenProcessDefaults();
    QGuiApplication app(argc, argv);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    const int frames = argc > 1 ? std::max(60, std::atoi(argv[1])) : 600;

    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    test::MemorySecureBackend backend;
    SecureBackend::setInstance(&backend);
    registerAppQmlTypes();
    // As the app runs its windows: the JIT's collector scan crashes a real one.
    preferQmlInterpreter();
    {
        AppState state(StateRole::headless);
        state.setConversations({});
        state.update([](AppStateValues& v) { v.accountId = kMe; });
        QStringList members { kMe };
        for (int i = 1; i < kMembers; ++i)
            members.append(u"acct-m%1000"_s.arg(i));
        state.conversations().append(Conversation(
            Contact(kChat, u"Stage"_s, QString()), {}, 0, true, Group(kGid, u"Stage"_s, members, {}, 1, kMe)));
        state.update([](AppStateValues&) {});
        AppScope::instance().setState(&state);

        GroupCallEngine& engine = state.groupCallEngine();
        bool started = false;
        auto starting = [](GroupCallEngine& e, bool& ok) -> QCoro::Task<> { ok = co_await e.start(kGid, false); };
        run(starting(engine, started), "the call did not start");
        if (!started)
            fail("the call did not start");
        const auto signal = [&](const QString& from, Json fields) {
            Json ctl { { "op", "gcall" }, { "gid", kGid.toStdString() }, { "cid", engine.cid()->toStdString() } };
            ctl.update(fields);
            run(state.inbound().groupControls().applyGroupControl(from, kChat, std::move(ctl)),
                "a member's signal was not taken");
        };
        for (int i = 1; i < kMembers; ++i)
            signal(members[i], Json { { "kind", "join" } });
        waitFor([&] { return int(engine.legs().size()) == kMembers - 1; }, "the members' legs were not made");

        QQmlEngine qml;
        qml.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&qml);
        component.setData(kPage, QUrl(u"group-stage-bench.qml"_s));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        if (!window)
            fail(component.errorString().toStdString());
        const auto tilesDrawn = [&] {
            int tiles = itemNamed(window->contentItem(), u"gcall.tile.self"_s) != nullptr;
            for (int i = 1; i < kMembers; ++i)
                tiles += itemNamed(window->contentItem(), u"gcall.tile."_s + members[i]) != nullptr;
            return tiles;
        };
        waitFor([&] { return tilesDrawn() == kMembers; }, "the stage did not draw a tile of every member");
        // The page's entrance settles first.
        frameTimes(*window, 60, [](int) {});
        const FrameFigures f = frameFigures(frameTimes(*window, frames, [&](int i) {
            const int member = 1 + i % (kMembers - 1);
            signal(members[member], Json { { "kind", "gmute" }, { "on", (i / (kMembers - 1)) % 2 == 0 } });
        }));
        std::printf("group call stage, %d tiles, no video, %s, software, %d frames\n", kMembers,
            qPrintable(QGuiApplication::platformName()), frames);
        std::printf("frame median %8.2f ms\n", f.median);
        std::printf("frame p95    %8.2f ms  (against 16.7 ms)\n", f.p95);
        std::printf("frame p99    %8.2f ms  (against 16.7 ms)\n", f.p99);
        std::printf("frame max    %8.2f ms  (against 50 ms)\n", f.longest);
        saveThemeShots(*window, qEnvironmentVariable("VELKANI_SHOTS_DIR"), u"group-stage"_s);
        window.reset();
        run(engine.shutdown(), "the call did not shut down");
        AppScope::instance().release(&state);
    }
    SecureBackend::setInstance(nullptr);
    return 0;
}
