// A swatch pick in the chat window editor to the next drawn frame, with a
// 100-message chat open behind the editor, against a frame with nothing
// changed; one run of 40 picks:
//   chat_skin_pick_bench
// Each pick hands the "Chat background" row a code as the palette does; the
// state stores it, the theme follows as the app's shell binds it, and the
// chat and the editor redraw. Runs offscreen unless QT_QPA_PLATFORM says
// otherwise (xcb under Xvfb).

#include "bench/screens/screen_bench_common.h"

#include <QGuiApplication>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace velkani;
using namespace velkani::bench;

namespace {

constexpr int kMessages = 100;
constexpr int kPicks = 40;

} // namespace

int main(int argc, char** argv)
{
    ScreenBenchProcess process(argc, argv);
    AppState state(StateRole::headless);
    state.setConversations(
        { benchChat(u"c1"_s, textMessages(kMessages, u"c1-"_s, [](int i) { return rotatingText(i); })) });
    AppScope::instance().setState(&state);
    // What the app's shell does: the theme shows the state's chat skin.
    QObject::connect(&state, &ChangeNotifier::changed, &state,
        [&state] { ThemeQml::instance()->setChatSkin(state.values().chatSkin); });

    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls.Basic\nimport Velkani.Screens\n"
                      "Window { width: 1200; height: 860; visible: true\n"
                      "  ConversationScreen { objectName: \"chat\"; anchors.fill: parent; contactId: \"c1\" }\n"
                      "  StackView { anchors.centerIn: parent; width: 720; height: 640\n"
                      "    initialItem: ChatWindowThemeScreen {} } }",
        QUrl(u"bench-chat-skin.qml"_s));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window)
        fail(component.errorString().toStdString());
    waitFrame(*window);
    QQuickItem* row = nullptr;
    waitFor([&] { return (row = itemNamed(window->contentItem(), u"swatch-row-Chat background"_s)) != nullptr; },
        "no chat background row");
    for (int i = 0; i < 5; ++i)
        waitFrame(*window);

    const std::vector<double> idle = frameTimes(*window, kPicks, [](int) {});
    const std::vector<double> picks = frameTimes(*window, kPicks, [&](int i) {
        // Two presets by turns, so every pick is a change.
        QMetaObject::invokeMethod(row, "picked", Q_ARG(QVariant, QVariant::fromValue<qint64>(i % 2 ? 5 : 15)));
    });
    const FrameFigures still = frameFigures(idle);
    const FrameFigures picked = frameFigures(picks);
    std::printf("chat skin pick, %d messages behind, %s, one run of %d\n", kMessages,
        qPrintable(QGuiApplication::platformName()), kPicks);
    std::printf("%-18s %9s %9s %9s\n", "", "median", "p95", "longest");
    std::printf("%-18s %7.3fms %7.3fms %7.3fms\n", "frame, no change", still.median, still.p95, still.longest);
    std::printf("%-18s %7.3fms %7.3fms %7.3fms\n", "pick to frame", picked.median, picked.p95, picked.longest);
    // With VELKANI_SHOTS_DIR set, what the picks were drawn over.
    saveThemeShots(*window, qEnvironmentVariable("VELKANI_SHOTS_DIR"), u"chat-skin-pick"_s);
    window.reset();
    AppScope::instance().release(&state);
    return 0;
}
