// The conversation screen over a chat of 100,000 messages in the encrypted
// store against one of 100, printed side by side:
//   open       the screen created in a window until its first frame
//              (target 300 ms, at most 1.5 times the small chat's);
//   scroll     frame times while the list moves from the newest message
//              towards the oldest a step per frame, through the older pages
//              the list asks for on the way (reported against 16.7 ms and
//              50 ms; software rendering sets no pass mark).
//   conversation_bench [runs]   (default 3; medians; one warm-up open, not counted)
// Runs offscreen unless QT_QPA_PLATFORM says otherwise; for real frames:
//   xvfb-run -a env QT_QPA_PLATFORM=xcb <build>/bench/screens/conversation_bench

#include "bench/screens/screen_bench_common.h"
#include "bench/state/account_store_bench_env.h"
#include "bench/support/bench_files.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace velkani;
using namespace velkani::bench;

namespace {

constexpr int kLargeChat = 100000;
constexpr int kSmallChat = 100;
constexpr int kScrollFrames = 1500;
constexpr double kScrollStepPx = 60;

const QString kLargeId = u"big"_s;
const QString kSmallId = u"small"_s;

// One chat of `n` texts a minute apart, every other one sent; the lengths
// vary so rows differ in height.
Conversation chat(const QString& id, int n)
{
    return benchChat(id, textMessages(n, id + u"-"_s, rotatingText));
}

class Screen {
public:
    explicit Screen(const QString& contactId) : m_window(openConversationScreen(m_engine, contactId, &m_openMs)) { }
    ~Screen() { closeConversationScreen(m_window); }

    double openMs() const { return m_openMs; }

    // Frame intervals while the list moves a step per frame towards the
    // oldest message, with the list's rows before and after.
    std::vector<double> scroll(int& rowsBefore, int& rowsAfter)
    {
        QQuickItem* list = childItem(*m_window, u"message-list"_s);
        rowsBefore = list->property("count").toInt();
        std::vector<double> frames = frameTimes(*m_window, kScrollFrames, [list](int) {
            // Bottom to top: older rows lie above, towards the origin.
            const double origin = list->property("originY").toDouble();
            list->setProperty("contentY", std::max(origin, list->property("contentY").toDouble() - kScrollStepPx));
        });
        rowsAfter = list->property("count").toInt();
        return frames;
    }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    double m_openMs = 0;
};

struct Figures {
    double openMs = 0;
    FrameFigures frames;
    int rowsAtStart = 0;
    int rowsAtEnd = 0;
};

Figures measure(const QString& contactId, int runs)
{
    Figures f;
    {
        Screen warmUp(contactId);
    }
    std::vector<double> opens;
    for (int r = 0; r < runs; ++r) {
        Screen screen(contactId);
        opens.push_back(screen.openMs());
    }
    f.openMs = median(opens);
    Screen screen(contactId);
    f.frames = frameFigures(screen.scroll(f.rowsAtStart, f.rowsAtEnd));
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    offscreenUnlessSet();
    QGuiApplication app(argc, argv);
    const AccountStoreBenchEnv account(velkani::bench::dbCipherLibrary());
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const double seedMs = seedStore({ chat(kLargeId, kLargeChat), chat(kSmallId, kSmallChat) });
    std::printf("seeded %d + %d messages in %.0f ms\n", kLargeChat, kSmallChat, seedMs);

    AppState state(StateRole::headless);
    openState(state);

    const Figures small = measure(kSmallId, runs);
    const Figures large = measure(kLargeId, runs);

    std::printf("conversation screen, %s, opens: medians of %d runs; scroll: %d frames of %.0f px\n",
        qPrintable(QGuiApplication::platformName()), runs, kScrollFrames, kScrollStepPx);
    std::printf("%-24s %11s %11s %8s\n", "", "100 msgs", "100,000", "ratio");
    const auto row = [](const char* name, double a, double b) {
        std::printf("%-24s %9.3fms %9.3fms %7.2fx\n", name, a, b, a > 0 ? b / a : 0.0);
    };
    row("open to first frame", small.openMs, large.openMs);
    row("scroll frame median", small.frames.median, large.frames.median);
    row("scroll frame p95", small.frames.p95, large.frames.p95);
    row("scroll frame p99", small.frames.p99, large.frames.p99);
    row("scroll frame longest", small.frames.longest, large.frames.longest);
    std::printf("%-24s %6d->%-4d %6d->%-4d\n", "rows before->after scroll", small.rowsAtStart, small.rowsAtEnd,
        large.rowsAtStart, large.rowsAtEnd);
    std::printf("open target 300 ms and at most 1.5x: %s; frames against 16.7 ms (p95) and 50 ms (longest)\n",
        large.openMs <= 300 && large.openMs <= 1.5 * small.openMs ? "met" : "not met");

    closeState(state);
    return 0;
}
