// The Custom Themes hub opened to its first frame against the settings hub
// list, one run each, in a 200-chat account:
//   custom_themes_bench
// Each page is the first page of a navigator in a window of its own, timed
// from its creation to the first frame drawn. Run under Xvfb with
// QT_QPA_PLATFORM=xcb; offscreen otherwise.

#include "app/data/secure_backend.h"
#include "bench/screens/screen_bench_common.h"
#include "tests/support/memory_secure_backend.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace velkani;
using namespace velkani::bench;

namespace {

constexpr int kChats = 200;

QList<Conversation> chats()
{
    QList<Conversation> list;
    for (int i = 0; i < kChats; ++i) {
        const QString id = u"c%1"_s.arg(i);
        list.append(benchChat(
            id, { Message(id + u"-m"_s, i % 2 == 0, u"the new colours suit you"_s, kEpochMs + qint64(i) * 60000) }));
    }
    return list;
}

// Milliseconds from making `page` (the first page of a navigator) to its first frame.
double firstFrame(QQmlEngine& engine, const char* page)
{
    QQmlComponent component(&engine);
    component.setData(QByteArray("import QtQuick\nimport QtQuick.Controls.Basic\nimport Velkani.Screens\n"
                                 "Window { width: 720; height: 900; visible: true\n"
                                 "  StackView { anchors.fill: parent; initialItem: ")
            + page + " {} } }",
        QUrl(u"bench-custom-themes.qml"_s));
    const Steady::time_point start = Steady::now();
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window)
        fail(component.errorString().toStdString());
    waitFrame(*window);
    const double ms = msSince(start);
    window.reset();
    QCoreApplication::processEvents();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    screenProcessDefaults();
    QGuiApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    test::MemorySecureBackend backend;
    SecureBackend::setInstance(&backend);
    registerAppQmlTypes();
    AppState state(StateRole::headless);
    state.setConversations(chats());
    AppScope::instance().setState(&state);

    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    // Both pages once first, so no figure carries the engine's first loads.
    firstFrame(engine, "SettingsScreen");
    firstFrame(engine, "CustomThemesScreen");
    const double hubList = firstFrame(engine, "SettingsScreen");
    const double customThemes = firstFrame(engine, "CustomThemesScreen");
    std::printf("custom themes, %d chats, %s, one run\n", kChats, qPrintable(QGuiApplication::platformName()));
    std::printf("%-16s %10s %8s\n", "", "first frame", "vs list");
    const auto row = [&](const char* name, double ms) {
        std::printf("%-16s %9.3fms %7.2fx\n", name, ms, hubList > 0 ? ms / hubList : 0.0);
    };
    row("hub list", hubList);
    row("Custom Themes", customThemes);
    AppScope::instance().release(&state);
    SecureBackend::setInstance(nullptr);
    return 0;
}
