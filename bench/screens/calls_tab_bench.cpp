// The Calls tab over 300 call log entries and 500 recordings against an
// empty tab, one run each:
//   first frame  the Calls tab created in a window until its first frame
//                (the Logs view, with the Records view built beside it);
//   records      the Records view chosen to the next frame.
//   calls_tab_bench
// The log entries are of 20 chats, a quarter missed; the recordings are
// index entries of those chats, every fourth a video. Runs offscreen unless
// QT_QPA_PLATFORM says otherwise (xcb under Xvfb).

#include "app/data/velkani_storage.h"
#include "app/screens/calls/call_records_controller.h"
#include "app/screens/calls/calls_controller.h"
#include "app/state/chats/chats_family.h"
#include "bench/screens/screen_bench_common.h"

#include <QGuiApplication>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace velkani;
using namespace velkani::bench;

namespace {

constexpr int kChats = 20;

QString accountOf(int chat)
{
    return u"acc%1"_s.arg(chat, 9, 10, QLatin1Char('0'));
}

struct Figures {
    double firstFrameMs = 0;
    double recordsMs = 0;
};

Figures measure(int calls, int recordings)
{
    AppState state(StateRole::headless);
    QList<Conversation> chats;
    for (int c = 0; c < kChats; ++c)
        chats.append(
            Conversation(Contact(u"c%1"_s.arg(c), u"Chat %1"_s.arg(c), u"chat%1"_s.arg(c), false, accountOf(c)), {}));
    state.setConversations(std::move(chats));
    AppScope::instance().setState(&state);
    for (int i = 0; i < calls; ++i) {
        CallLogEntry entry;
        entry.peer = accountOf(i % kChats);
        entry.incoming = i % 2 == 0;
        entry.connected = i % 4 != 0;
        entry.reason = u"hangup"_s;
        entry.ts = kEpochMs - qint64(i) * 600'000;
        entry.duration = entry.connected ? 30 + i : 0;
        state.chats().calls().add(entry);
    }
    std::map<QString, Json>& index = VelkaniStorage::instance().recordingIndex;
    index.clear();
    for (int i = 0; i < recordings; ++i) {
        index[u"rec-%1.m4a.enc"_s.arg(kEpochMs - i)]
            = Json { { "ts", kEpochMs - qint64(i) * 900'000 }, { "ms", 60'000 + i },
                  { "ct", i % 4 == 0 ? "video/mp4" : "audio/mp4" }, { "peer", accountOf(i % kChats).toStdString() } };
    }

    Figures f;
    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Velkani.Screens\n"
                      "Window { width: 480; height: 860; visible: true\n"
                      "  CallsScreen { objectName: \"tab\"; anchors.fill: parent } }",
        QUrl(u"bench-calls.qml"_s));
    const Steady::time_point start = Steady::now();
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window)
        fail(component.errorString().toStdString());
    waitFrame(*window);
    f.firstFrameMs = msSince(start);

    auto* tab = childItem(*window, u"tab"_s)->property("calls").value<CallsController*>();
    if (!tab || tab->rows().size() != calls)
        fail("the tab does not list every call");
    const Steady::time_point records = Steady::now();
    tab->setRecords(true);
    waitFrame(*window);
    f.recordsMs = msSince(records);
    window.reset();
    AppScope::instance().release(&state);
    index.clear();
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    ScreenBenchProcess process(argc, argv);

    const Figures empty = measure(0, 0);
    const Figures full = measure(300, 500);
    std::printf("calls tab, %s, one run\n", qPrintable(QGuiApplication::platformName()));
    std::printf("%-22s %11s %16s\n", "", "empty", "300 calls, 500 rec");
    const auto row = [](const char* name, double a, double b) { std::printf("%-22s %9.3fms %14.3fms\n", name, a, b); };
    row("first frame", empty.firstFrameMs, full.firstFrameMs);
    row("records view", empty.recordsMs, full.recordsMs);
    return 0;
}
