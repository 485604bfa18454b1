// The Custom Themes hub opened to its first frame against the settings hub
// list, one run each, in a 200-chat account:
//   custom_themes_bench
// Each page is the first page of a navigator in a window of its own, timed
// from its creation to the first frame drawn. Run under Xvfb with
// QT_QPA_PLATFORM=xcb; offscreen otherwise.

#include "bench/screens/screen_bench_common.h"

#include <QGuiApplication>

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

} // namespace

int main(int argc, char** argv)
{
    ScreenBenchProcess process(argc, argv);
    AppState state(StateRole::headless);
    state.setConversations(chats());
    AppScope::instance().setState(&state);

    QQmlEngine engine;
    // Both pages once first, so no figure carries the engine's first loads.
    pageFirstFrameMs(engine, "SettingsScreen");
    pageFirstFrameMs(engine, "CustomThemesScreen");
    const double hubList = pageFirstFrameMs(engine, "SettingsScreen");
    const double customThemes = pageFirstFrameMs(engine, "CustomThemesScreen");
    std::printf("custom themes, %d chats, %s, one run\n", kChats, qPrintable(QGuiApplication::platformName()));
    std::printf("%-16s %10s %8s\n", "", "first frame", "vs list");
    const auto row = [&](const char* name, double ms) {
        std::printf("%-16s %9.3fms %7.2fx\n", name, ms, hubList > 0 ? ms / hubList : 0.0);
    };
    row("hub list", hubList);
    row("Custom Themes", customThemes);
    AppScope::instance().release(&state);
    return 0;
}
