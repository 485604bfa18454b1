// The start of an installation holding 100,000 messages in 50 chats, one of
// 5,000 and 49 of 77 to 3,824, in the encrypted store on disk:
//   start   from the state's settings load (the secure store's priming, the
//           identity, the store opening and its inbox) to the first frame of
//           the home's chat list showing the chats, in a 480 x 860 window
//           made meanwhile, as the app's window shows the home at once when
//           the last start left it signed in (target 500 ms), with the
//           event log's lifecycle, store and error lines of the start;
//   memory  the process's resident set at the chat list's first frame,
//           once the biggest chat was opened from its row, after it was
//           scrolled from its newest message to its oldest a screen per
//           frame, and after it was scrolled back to its newest (target
//           150 MB throughout), each with the mapped files that hold it
//           and the rows the message list has built.
// The store is seeded by a child process, so nothing of the seeding stays in
// this one's memory; its file is in the page cache, as on a second start.
//   installation_start_bench   (one run)
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/state/boot/startup_load.h"
#include "bench/screens/screen_bench_common.h"
#include "bench/state/account_store_bench_env.h"
#include "bench/support/bench_files.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace velkani;
using namespace velkani::bench;

namespace {

constexpr int kChats = 50;
constexpr int kMessages = 100000;
constexpr int kBiggestChat = 5000;
constexpr int kWidth = 480;
constexpr int kHeight = 860;
constexpr double kScrollStepPx = 800;
const QString kBiggestId = u"c0"_s;

// "c0" with kBiggestChat texts, then "c1".."c49" growing with their number
// (the last takes what the shares leave); "c0" has the newest text.
QList<Conversation> history()
{
    const int rest = kMessages - kBiggestChat;
    const int weights = (kChats - 1) * kChats / 2;
    QList<Conversation> chats;
    int left = rest;
    for (int c = 0; c < kChats; ++c) {
        const int n = c == 0 ? kBiggestChat : c == kChats - 1 ? left : rest * c / weights;
        if (c > 0)
            left -= n;
        const QString id = u"c%1"_s.arg(c);
        chats.append(benchChat(id, textMessages(n, id + u"-"_s, rotatingText)));
    }
    return chats;
}

// Seeds the account's store in a child process and waits for it.
void seedApart(int argc, char** argv)
{
    const pid_t child = fork();
    if (child < 0)
        fail("fork");
    if (child == 0) {
        QCoreApplication app(argc, argv);
        AccountStoreBenchEnv::seed(history());
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("seeding");
}

// The settings of a signed-in account that started here before, its relay
// a closed port: the stored phrase is there already; the install marker is
// written.
void storeSignedIn()
{
    SecureBackend& settings = SecureBackend::instance();
    const std::pair<const char16_t*, QString> values[]
        = { { u"velkani.onboarded", u"1"_s }, { u"velkani.eula_accepted", u"1"_s }, { u"velkani.tour_seen", u"1"_s },
              { u"velkani.account_id", u"5f1c0001-8a2b-4c3d-9e4f-000000000001"_s }, { u"velkani.handle", u"bench"_s },
              { u"velkani.relay_url", u"http://127.0.0.1:9"_s } };
    for (const auto& [name, value] : values)
        settle(settings.write(SecureStore::_k(name), value));
    const QString marker = *StartupLoad::installMarker();
    QDir().mkpath(QFileInfo(marker).absolutePath());
    if (QFile file(marker); !file.open(QIODevice::WriteOnly))
        fail("install marker");
}

struct StartFigures {
    double bootReadyMs = 0;
    double dataReadyMs = 0;
    double firstFrameMs = 0;
    double chatsShownMs = 0;
};

// The resident set in MiB once the items deleted later are gone, as the
// app's event loop would have deleted them by then.
double residentMiB()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return processMiB("VmRSS");
}

// Where the resident set is: anonymous memory against mapped files (the
// libraries' code), and the allocator's heap in use against what it holds
// freed.
QString residentParts()
{
    const struct mallinfo2 heap = mallinfo2();
    return u"anonymous %1, files %2 MiB; heap in use %3, held free %4 MiB"_s.arg(processMiB("RssAnon"), 0, 'f', 1)
        .arg(processMiB("RssFile"), 0, 'f', 1)
        .arg(double(heap.uordblks + heap.hblkhd) / (1 << 20), 0, 'f', 1)
        .arg(double(heap.fordblks) / (1 << 20), 0, 'f', 1);
}

// The rows the message list has built (on screen and in its cache).
int builtRows(QQuickItem& list)
{
    const QQuickItem* content = list.property("contentItem").value<QQuickItem*>();
    if (!content)
        fail("the message list has no content item");
    const QList<QQuickItem*> items = content->childItems();
    return int(std::count_if(
        items.cbegin(), items.cend(), [](const QQuickItem* item) { return item->objectName().startsWith(u"row-"_s); }));
}

// The mapped files holding at least 1 MiB of the resident set, biggest
// first, as "name MiB" (the libraries' pages touched so far), and the rest
// summed: which libraries the screens shown so far brought in.
// With VELKANI_BENCH_SMAPS_DIR set, the whole map is kept there as
// <point>.smaps for a closer look.
QString residentFiles(const char* point)
{
    QFile smaps(u"/proc/self/smaps"_s);
    if (!smaps.open(QIODevice::ReadOnly))
        fail("no /proc/self/smaps");
    const QByteArray map = smaps.readAll();
    if (const QString dir = qEnvironmentVariable("VELKANI_BENCH_SMAPS_DIR"); !dir.isEmpty()) {
        QFile copy(dir + u'/' + QLatin1String(point) + u".smaps"_s);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(map) != map.size())
            fail("could not keep the map");
    }
    QHash<QString, double> rss;
    QString mapping;
    for (const QByteArray& line : map.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !line.startsWith("Rss")) {
            mapping = fields.size() >= 6 && fields[5].startsWith('/')
                ? QFileInfo(QString::fromUtf8(fields[5])).fileName()
                : QString();
        } else if (fields.size() >= 2 && fields[0] == "Rss:" && !mapping.isEmpty()) {
            rss[mapping] += fields[1].toDouble() / 1024;
        }
    }
    QList<std::pair<double, QString>> files;
    for (auto it = rss.cbegin(); it != rss.cend(); ++it)
        files.append({ it.value(), it.key() });
    std::sort(files.begin(), files.end(), std::greater<>());
    QStringList shown;
    double rest = 0;
    for (const auto& [mib, name] : files) {
        if (mib >= 1)
            shown.append(u"%1 %2"_s.arg(name).arg(mib, 0, 'f', 1));
        else
            rest += mib;
    }
    shown.append(u"%1 smaller files %2"_s.arg(files.size() - shown.size()).arg(rest, 0, 'f', 1));
    return shown.join(u", "_s);
}

// The same once the event loop ran for a moment, as it would while the user
// reads: what the app hands back to the system after freeing much is gone.
double restingMiB()
{
    QTest::qWait(200);
    return residentMiB();
}

// Steps the list a screen towards the oldest message per frame; at the top
// while older pages load it moves one pixel down and back, so the list asks
// again. Ends at the top once the chat's history is complete.
int scrollToOldest(QQuickWindow& window, QQuickItem& list, const AppState& state)
{
    int frames = 0;
    const QDeadlineTimer deadline(std::chrono::minutes(10));
    for (;;) {
        const Conversation* chat = state.loadedConversation(kBiggestId);
        if (!chat)
            fail("the biggest chat is not loaded");
        const double origin = list.property("originY").toDouble();
        const double y = list.property("contentY").toDouble();
        const bool atTop = y <= origin + 0.5;
        if (atTop && chat->historyComplete())
            return frames;
        if (deadline.hasExpired())
            fail("the scroll did not reach the oldest message");
        list.setProperty("contentY", atTop ? origin + 1 : std::max(origin, y - kScrollStepPx));
        waitFrame(window);
        // Rows scrolled out are deleted later; with no event loop running
        // only this deletes them, as the app's loop would after each frame.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ++frames;
    }
}

// Steps the list a screen towards the newest message per frame until it
// rests at its newest end, its content no longer changing.
int scrollToNewest(QQuickWindow& window, QQuickItem& list)
{
    int frames = 0;
    int resting = 0;
    const QDeadlineTimer deadline(std::chrono::minutes(10));
    double lastHeight = -1;
    while (resting < 3) {
        if (deadline.hasExpired())
            fail("the scroll did not come back to the newest message");
        const double newest
            = list.property("originY").toDouble() + list.property("contentHeight").toDouble() - list.height();
        const double y = list.property("contentY").toDouble();
        const double height = list.property("contentHeight").toDouble();
        resting = y >= newest - 0.5 && height == lastHeight ? resting + 1 : 0;
        lastHeight = height;
        list.setProperty("contentY", std::min(newest, y + kScrollStepPx));
        waitFrame(window);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ++frames;
    }
    return frames;
}

// The event log's lifecycle, database and error lines up to now, each at its
// milliseconds since `start`: where the start's time went.
void printStartLog(std::chrono::system_clock::time_point start)
{
    const auto origin = std::chrono::duration_cast<std::chrono::microseconds>(start.time_since_epoch());
    for (const DiagEvent& event : EventLog::instance().events()) {
        if (event.cat != u"lifecycle"_s && event.cat != u"db"_s && event.cat != u"error"_s)
            continue;
        std::printf("    %8.1f ms  [%s] %s\n", double((event.t - origin).count()) / 1000, qPrintable(event.cat),
            qPrintable(event.action));
    }
}

} // namespace

int main(int argc, char** argv)
{
    screenProcessDefaults();
    const AccountStoreBenchEnv account(velkani::bench::dbCipherLibrary());
    seedApart(argc, argv);
    QGuiApplication app(argc, argv);
    storeSignedIn();

    StartFigures f;
    const auto wallStart = std::chrono::system_clock::now();
    const Steady::time_point start = Steady::now();
    AppState state(StateRole::headless);
    QObject::connect(&state, &AppState::changed, &state, [&] {
        if (f.bootReadyMs == 0 && state.values().bootReady)
            f.bootReadyMs = msSince(start);
        if (f.dataReadyMs == 0 && state.values().dataReady)
            f.dataReadyMs = msSince(start);
    });
    AppScope::instance().setState(&state);
    registerAppQmlTypes();
    QCoro::Task<> loading = state.loadSettings();
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window = openHomeWindow(engine, kWidth, kHeight);
    waitFrame(*window);
    f.firstFrameMs = msSince(start);
    const QQuickItem* chats = nullptr;
    waitFor([&] { return (chats = itemNamed(window->contentItem(), u"chats-list"_s)) != nullptr; }, "no chat list");
    waitFor([&] { return chats->property("count").toInt() >= kChats; }, "the chat list shows no chats");
    waitFrame(*window);
    f.chatsShownMs = msSince(start);
    const double startMiB = residentMiB();
    const QString startParts = residentParts();
    const QString startFiles = residentFiles("start");
    settle(std::move(loading));
    waitFor([&] { return f.dataReadyMs > 0; }, "no data ready");
    std::printf("installation start, %s, one run\n", qPrintable(QGuiApplication::platformName()));
    std::printf("  settings load to boot ready         %8.1f ms\n", f.bootReadyMs);
    std::printf("  first frame of the home             %8.1f ms\n", f.firstFrameMs);
    std::printf("  store opened, data ready            %8.1f ms\n", f.dataReadyMs);
    std::printf("  first frame showing the chat list   %8.1f ms  (target 500 ms: %s)\n", f.chatsShownMs,
        f.chatsShownMs <= 500 ? "met" : "not met");
    std::printf("  resident then                       %8.1f MiB = %.1f MB  (target 150 MB: %s)\n", startMiB,
        startMiB * 1.048576, startMiB * 1.048576 <= 150 ? "met" : "not met");
    std::printf("    %s\n", qPrintable(startParts));
    std::printf("    files: %s\n", qPrintable(startFiles));
    std::printf("  the event log of the start:\n");
    printStartLog(wallStart);
    std::fflush(stdout);

    // The biggest chat's row is the first; the click waits until it is drawn.
    QQuickItem* row = nullptr;
    waitFor(
        [&] {
            row = itemNamed(window->contentItem(), u"chat-"_s + kBiggestId);
            return row && row->isVisible();
        },
        "the biggest chat has no row");
    waitFrame(*window);
    const Steady::time_point opening = Steady::now();
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier,
        row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    QQuickItem* messages = nullptr;
    waitFor(
        [&] {
            messages = itemNamed(window->contentItem(), u"message-list"_s);
            return messages && messages->isVisible() && messages->property("count").toInt() > 0;
        },
        "the biggest chat did not open");
    waitFrame(*window);
    const double openMs = msSince(opening);
    const double openMiB = restingMiB();
    const QString openParts = residentParts();
    const QString openFiles = residentFiles("open");
    const int openRows = builtRows(*messages);

    const Steady::time_point scrolling = Steady::now();
    const int frames = scrollToOldest(*window, *messages, state);
    const double scrollS = msSince(scrolling) / 1000;
    databaseThread().drain();
    QCoreApplication::processEvents();
    const double scrolledMiB = restingMiB();
    const QString scrolledParts = residentParts();
    const QString scrolledFiles = residentFiles("scrolled");
    const int scrolledRows = builtRows(*messages);
    const qsizetype loaded = state.loadedConversation(kBiggestId)->messages().size();

    std::printf("biggest chat, %d messages: opened from its row in %.1f ms, resident %.1f MiB = %.1f MB  (target 150 "
                "MB: %s)\n",
        kBiggestChat, openMs, openMiB, openMiB * 1.048576, openMiB * 1.048576 <= 150 ? "met" : "not met");
    std::printf("    %s; %d rows built\n", qPrintable(openParts), openRows);
    std::printf("    files: %s\n", qPrintable(openFiles));
    std::printf("  scrolled to its oldest in %d frames of %.0f px (%.1f s), %lld messages loaded\n", frames,
        kScrollStepPx, scrollS, static_cast<long long>(loaded));
    std::printf("  resident after the scroll           %8.1f MiB = %.1f MB  (target 150 MB: %s), peak %.1f MiB\n",
        scrolledMiB, scrolledMiB * 1.048576, scrolledMiB * 1.048576 <= 150 ? "met" : "not met", processMiB("VmHWM"));
    std::printf("    %s; %d rows built\n", qPrintable(scrolledParts), scrolledRows);
    std::printf("    files: %s\n", qPrintable(scrolledFiles));

    const Steady::time_point returning = Steady::now();
    const int backFrames = scrollToNewest(*window, *messages);
    const double backS = msSince(returning) / 1000;
    databaseThread().drain();
    QCoreApplication::processEvents();
    const double backMiB = restingMiB();
    const QString backParts = residentParts();
    const QString backFiles = residentFiles("back");
    // Where the list came to rest: at the chat's newest message, or at the
    // end of rows further back that stopped paging towards it.
    const Conversation& biggest = *state.loadedConversation(kBiggestId);
    const bool atNewest = itemNamed(messages, u"row-"_s + biggest.messages().last().id()) != nullptr;
    std::printf("  scrolled back to its newest in %d frames (%.1f s), %lld messages loaded, %d rows, the newest "
                "message's row %s\n",
        backFrames, backS, static_cast<long long>(biggest.messages().size()), messages->property("count").toInt(),
        atNewest ? "built" : "not built (the list rests short of it)");
    std::printf("  resident after scrolling back       %8.1f MiB = %.1f MB  (target 150 MB: %s), peak %.1f MiB\n",
        backMiB, backMiB * 1.048576, backMiB * 1.048576 <= 150 ? "met" : "not met", processMiB("VmHWM"));
    std::printf("    %s; %d rows built\n", qPrintable(backParts), builtRows(*messages));
    std::printf("    files: %s\n", qPrintable(backFiles));

    window.reset();
    closeState(state);
    return 0;
}
