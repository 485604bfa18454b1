// In-chat search over a chat of 100,000 messages in the encrypted store,
// printed side by side with the state's search alone:
//   searchChat      the state's search of the database (median of runs);
//   Search -> bar   the search sheet's "Search" until the hits bar stands
//                   (the search plus the hits' set-up);
//   Search -> hit   "Search" until the list has walked to the newest hit
//                   and flashed it, a frame drawn: the older pages the walk
//                   loads, the 60 ms the rebuilt list gets, and the 260 ms
//                   motion of the jump.
// Two targets: a hit among the loaded rows and one 2,000 messages back.
//   chat_search_bench [runs] [--shots DIR]   (default 5, for searchChat; the
//   screen runs once each; with --shots, DIR/hits-light.png and -dark.png of
//   the screen on its hit)
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include "app/screens/conversation/conversation_controller.h"
#include "app/screens/conversation/list/chat_hits.h"
#include "app/screens/conversation/list/chat_search.h"
#include "app/state/messages/messages_family.h"
#include "app/theme/theme_qml.h"
#include "bench/screens/screen_bench_common.h"
#include "bench/state/account_store_bench_env.h"
#include "bench/support/bench_files.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace velkani;
using namespace velkani::bench;

namespace {

constexpr int kMessages = 100000;
const QString kChatId = u"big"_s;
// The word of a hit among the loaded rows, and of one far back.
constexpr int kNearHit = kMessages - 20;
constexpr int kFarHit = kMessages - 2000;

Conversation chat()
{
    QList<Message> messages = textMessages(kMessages, QString(), [](int i) {
        if (i == kNearHit || i == 40000)
            return u"the thimble is on the shelf"_s;
        if (i == kFarHit || i == 10000)
            return u"a needle in the hay"_s;
        return rotatingText(i);
    });
    return Conversation(Contact(kChatId, u"Big chat"_s, u"big"_s, false, u"acct-big"_s), std::move(messages));
}

struct Run {
    double barMs = 0;
    double hitMs = 0;
    int rowsBefore = 0;
    int rowsAfter = 0;
};

// The conversation screen opened in a window, then one search from its
// sheet; with `shots`, the screen on its hit in both themes.
Run searchOnScreen(AppState& state, const QString& query, const QString& hitId, const QString& shots = {})
{
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window = openConversationScreen(engine, kChatId);
    auto* controller = window->findChild<ConversationController*>(u"conversation-controller"_s);
    if (!controller)
        fail("no conversation controller");
    ChatSearchController sheet;
    sheet.setHits(controller->hits());
    Run run;
    run.rowsBefore = int(state.loadedConversation(kChatId)->messages().size());

    const Steady::time_point start = Steady::now();
    auto searching = sheet.search(query);
    settle(std::move(searching));
    waitFor([&] { return controller->hits()->shown(); }, "no hits");
    waitFrame(*window);
    run.barMs = msSince(start);
    waitFor([&] { return controller->highlightId() == hitId; }, "the hit was not reached");
    waitFrame(*window);
    run.hitMs = msSince(start);
    run.rowsAfter = int(state.loadedConversation(kChatId)->messages().size());
    for (const bool dark : { false, true }) {
        if (shots.isEmpty())
            break;
        ThemeQml::instance()->setDark(dark);
        // On the blink's bright phase, the current hit drawn strong.
        waitFor([&] { return controller->hits()->blink(); }, "no blink");
        waitFrame(*window);
        const QString path = shots + (dark ? u"/hits-dark.png"_s : u"/hits-light.png"_s);
        if (!window->grabWindow().save(path))
            fail("could not write " + path.toStdString());
        // Off the bright phase before the next theme.
        waitFor([&] { return !controller->hits()->blink(); }, "no blink");
    }
    closeConversationScreen(window);
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    screenProcessDefaults();
    QGuiApplication app(argc, argv);
    const AccountStoreBenchEnv account(velkani::bench::dbCipherLibrary());
    int runs = 5;
    QString shots;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--shots" && i + 1 < argc)
            shots = QString::fromLocal8Bit(argv[++i]);
        else
            runs = std::max(1, std::atoi(argv[i]));
    }
    const double seedMs = seedStore({ chat() });
    std::printf("seeded %d messages in %.0f ms\n", kMessages, seedMs);

    AppState state(StateRole::headless);
    openState(state);
    const Conversation* loaded = state.loadedConversation(kChatId);
    if (!loaded)
        fail("the chat did not load");

    const auto searchAlone = [&](const QString& query) {
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            const Conversation copy = *state.loadedConversation(kChatId);
            const Steady::time_point start = Steady::now();
            QList<Message> found;
            auto searching = [&]() -> QCoro::Task<> {
                auto task = state.messages().searchChat(copy, query);
                found = co_await std::move(task);
            }();
            settle(std::move(searching));
            times.push_back(msSince(start));
            if (found.size() != 2)
                fail("searchChat found " + std::to_string(found.size()) + " hits");
        }
        return median(times);
    };
    const double nearAlone = searchAlone(u"thimble"_s);
    const double farAlone = searchAlone(u"needle"_s);
    // The near hit first: the far one's walk loads pages that stay loaded.
    const Run nearRun = searchOnScreen(state, u"thimble"_s, u"m%1"_s.arg(kNearHit), shots);
    const Run farRun = searchOnScreen(state, u"needle"_s, u"m%1"_s.arg(kFarHit));

    std::printf("in-chat search of %d messages, %s; searchChat: median of %d runs; the screen: one run each\n",
        kMessages, qPrintable(QGuiApplication::platformName()), runs);
    std::printf("%-30s %12s %12s\n", "", "hit loaded", "2,000 back");
    std::printf("%-30s %10.1fms %10.1fms\n", "searchChat alone", nearAlone, farAlone);
    std::printf("%-30s %10.1fms %10.1fms\n", "Search -> hits bar shown", nearRun.barMs, farRun.barMs);
    std::printf("%-30s %10.1fms %10.1fms\n", "Search -> hit reached, flashed", nearRun.hitMs, farRun.hitMs);
    std::printf("%-30s %5d->%-6d %5d->%-6d\n", "loaded messages before->after", nearRun.rowsBefore, nearRun.rowsAfter,
        farRun.rowsBefore, farRun.rowsAfter);

    closeState(state);
    return 0;
}
