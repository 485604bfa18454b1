// The Data tab over 20,000 photos and videos against 200, one run each:
//   first frame  the Data tab created in a window until its first frame;
//   regroup      choosing "By Week" in the sort menu to the next frame (the
//                lists are collected again and regrouped on it).
//   data_tab_bench
// The items are loaded messages of 20 chats, each file present on disk.
// Runs offscreen unless QT_QPA_PLATFORM says otherwise (xcb under Xvfb).

#include "app/screens/data/files_screen.h"
#include "bench/screens/screen_bench_common.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace velkani;
using namespace velkani::bench;

namespace {

constexpr int kChats = 20;

// `n` media messages an hour apart over the chats, every fifth a video.
QList<Conversation> mediaChats(int n, const QString& folder)
{
    QList<QList<Message>> messages(kChats);
    for (int i = 0; i < n; ++i) {
        Message m(u"m%1"_s.arg(i), i % 2 == 0, QString(), kEpochMs + qint64(i) * 3'600'000);
        m.setMediaKind(i % 5 == 0 ? MediaKind::video : MediaKind::image);
        m.setMediaName(u"item%1.jpg"_s.arg(i));
        m.setMediaSize(100'000 + i);
        const QString path = folder + u"/m%1"_s.arg(i);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            fail("cannot write a media file");
        m.setMediaPath(path);
        messages[i % kChats].append(std::move(m));
    }
    QList<Conversation> chats;
    for (int c = 0; c < kChats; ++c)
        chats.append(benchChat(u"c%1"_s.arg(c), messages[c]));
    return chats;
}

struct Figures {
    double firstFrameMs = 0;
    double regroupMs = 0;
};

Figures measure(int n)
{
    QTemporaryDir folder;
    AppState state(StateRole::headless);
    state.setConversations(mediaChats(n, folder.path()));
    AppScope::instance().setState(&state);

    Figures f;
    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Velkani.Screens\n"
                      "Window { width: 480; height: 860; visible: true\n"
                      "  FilesScreen { objectName: \"tab\"; anchors.fill: parent } }",
        QUrl(u"bench-data.qml"_s));
    const Steady::time_point start = Steady::now();
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window)
        fail(component.errorString().toStdString());
    waitFrame(*window);
    f.firstFrameMs = msSince(start);

    auto* tab = childItem(*window, u"tab"_s)->property("tabState").value<FilesScreenState*>();
    if (!tab || tab->lists().media.size() != n)
        fail("the tab does not list every item");
    const Steady::time_point regroup = Steady::now();
    tab->setSort(u"week"_s);
    waitFrame(*window);
    f.regroupMs = msSince(regroup);
    window.reset();
    AppScope::instance().release(&state);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    ScreenBenchProcess process(argc, argv);

    const Figures small = measure(200);
    const Figures large = measure(20'000);
    std::printf("data tab, %s, one run\n", qPrintable(QGuiApplication::platformName()));
    std::printf("%-22s %11s %11s %8s\n", "", "200 items", "20000", "ratio");
    const auto row = [](const char* name, double a, double b) {
        std::printf("%-22s %9.3fms %9.3fms %7.1fx\n", name, a, b, a > 0 ? b / a : 0.0);
    };
    row("first frame", small.firstFrameMs, large.firstFrameMs);
    row("regroup by week", small.regroupMs, large.regroupMs);
    return 0;
}
