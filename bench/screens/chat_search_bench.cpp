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

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/db_thread.h"
#include "app/data/message_store.h"
#include "app/kit/kit_qml.h"
#include "app/l10n/lang_qml.h"
#include "app/media/view/media_view_qml.h"
#include "app/screens/conversation/chat_hits.h"
#include "app/screens/conversation/chat_search.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/screens/screens_qml.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/theme/theme_qml.h"
#include "bench/state/account_store_bench_env.h"
#include "bench/state/road_bench_common.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace velkani;
using velkani::bench::fail;
using velkani::bench::kPhrase;
using velkani::bench::median;
using velkani::bench::msSince;
using velkani::bench::settle;
using velkani::bench::Steady;

namespace {

constexpr int kMessages = 100000;
constexpr qint64 kEpochMs = 1767225600000;
const QString kChatId = u"big"_s;
// The word of a hit among the loaded rows, and of one far back.
constexpr int kNearHit = kMessages - 20;
constexpr int kFarHit = kMessages - 2000;

Conversation chat()
{
    static const QString texts[] = { u"see you at the station at eight"_s, u"ok"_s,
        u"the train was late again, so I walked the last part along the river and it was lovely"_s,
        u"did you bring the keys?"_s };
    QList<Message> messages;
    messages.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i) {
        QString text = texts[i % 4];
        if (i == kNearHit || i == 40000)
            text = u"the thimble is on the shelf"_s;
        if (i == kFarHit || i == 10000)
            text = u"a needle in the hay"_s;
        Message m(u"m%1"_s.arg(i), i % 2 == 0, text, kEpochMs + qint64(i) * 60000);
        m.setWireId(u"w%1"_s.arg(i));
        messages.append(std::move(m));
    }
    return Conversation(Contact(kChatId, u"Big chat"_s, u"big"_s, false, u"acct-big"_s), messages);
}

template <typename Predicate> void waitFor(Predicate holds, const char* what)
{
    const QDeadlineTimer deadline(std::chrono::seconds(60));
    while (!holds()) {
        if (deadline.hasExpired())
            fail(what);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
}

void waitFrame(QQuickWindow& window)
{
    bool drawn = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { drawn = true; });
    window.update();
    waitFor([&] { return drawn; }, "no frame was drawn");
    QObject::disconnect(connection);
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
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Velkani.Screens\n"
                      "Window { width: 480; height: 860; visible: true\n"
                      "  ConversationScreen { anchors.fill: parent; contactId: \"big\" } }",
        QUrl(u"bench.qml"_s));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window)
        fail(component.errorString().toStdString());
    waitFrame(*window);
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
    window.reset();
    databaseThread().drain();
    QCoreApplication::processEvents();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bench::AccountStoreBenchEnv account(CHAT_SEARCH_BENCH_DBCIPHER);
    int runs = 5;
    QString shots;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--shots" && i + 1 < argc)
            shots = QString::fromLocal8Bit(argv[++i]);
        else
            runs = std::max(1, std::atoi(argv[i]));
    }
    {
        MessageStore seeding;
        settle(seeding.open(VelkaniIdentity::deriveDbKey(kPhrase)));
        const Steady::time_point start = Steady::now();
        settle(seeding.seedAll({ chat() }));
        std::printf("seeded %d messages in %.0f ms\n", kMessages, msSince(start));
        settle(seeding.close());
    }

    AppState state(StateRole::headless);
    settle(state.initStore());
    AppScope::instance().setState(&state);
    registerL10nQmlTypes();
    registerThemeQmlTypes();
    registerKitQmlTypes();
    registerScreensQmlTypes();
    registerMediaViewQmlTypes();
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
                auto task = state.searchChat(copy, query);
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

    AppScope::instance().release(&state);
    databaseThread().drain();
    settle(state.messageStore().close());
    return 0;
}
