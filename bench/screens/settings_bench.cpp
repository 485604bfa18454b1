// The settings hub list and the Account hub of a 200-chat account opened to
// their first frame, against the chat list of the same account, one run
// each (target: at most 1.5 times the chat list):
//   settings_bench
// Each page is made in a window of its own and timed from its creation to
// the first frame drawn. Runs offscreen unless QT_QPA_PLATFORM says
// otherwise (xcb under Xvfb).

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
        list.append(benchChat(id,
            { Message(id + u"-m"_s, i % 3 == 0, u"see you at the station at eight"_s, kEpochMs + qint64(i) * 60000) }));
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
    // One page first, so no figure carries the engine's first loads.
    pageFirstFrameMs(engine, "ChatsScreen");
    const double chatList = pageFirstFrameMs(engine, "ChatsScreen");
    const double hubList = pageFirstFrameMs(engine, "SettingsScreen");
    const double accountHub = pageFirstFrameMs(engine, "AccountHubPage");
    std::printf("settings, %d chats, %s, one run\n", kChats, qPrintable(QGuiApplication::platformName()));
    std::printf("%-16s %10s %8s\n", "", "first frame", "vs list");
    const auto row = [&](const char* name, double ms) {
        std::printf("%-16s %9.3fms %7.2fx\n", name, ms, chatList > 0 ? ms / chatList : 0.0);
    };
    row("chat list", chatList);
    row("hub list", hubList);
    row("Account hub", accountHub);
    AppScope::instance().release(&state);
    return 0;
}
