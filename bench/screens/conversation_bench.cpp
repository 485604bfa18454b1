// The conversation screen over a chat of 100,000 messages in the encrypted
// store against one of 100, printed side by side:
//   open       the screen created in a window until its first frame
//              (target 300 ms, at most 1.5 times the small chat's);
//   scroll     frame times while the list moves from the newest message
//              towards the oldest a step per frame, through the older pages
//              the list asks for on the way (reported against 16.7 ms and
//              50 ms; software rendering sets no pass mark), and the longest
//              frame in which a page came into the list (its oldest row
//              changed; target 33 ms under Xvfb).
//   conversation_bench [runs]   (default 3; medians; one warm-up open, not counted)
// Runs offscreen unless QT_QPA_PLATFORM says otherwise; for real frames:
//   xvfb-run -a env QT_QPA_PLATFORM=xcb <build>/bench/screens/conversation_bench

#include "bench/screens/screen_bench_common.h"
#include "bench/state/account_store_bench_env.h"
#include "bench/support/bench_files.h"

#include <QAbstractItemModel>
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

// The message id of the list's oldest row (its last item).
QString oldestRow(const QQuickItem& list)
{
    const auto* model = list.property("model").value<QAbstractItemModel*>();
    if (!model || model->rowCount() == 0)
        return {};
    return model->data(model->index(model->rowCount() - 1, 0), int(model->roleNames().key("messageId"))).toString();
}

class Screen {
public:
    explicit Screen(const QString& contactId) : m_window(openConversationScreen(m_engine, contactId, &m_openMs)) { }
    ~Screen() { closeConversationScreen(m_window); }

    double openMs() const { return m_openMs; }

    // Frame intervals while the list moves a step per frame towards the
    // oldest message, with the list's rows before and after and the
    // intervals of the frames in which a page came in.
    std::vector<double> scroll(int& rowsBefore, int& rowsAfter, std::vector<double>& pageFrames)
    {
        QQuickItem* list = childItem(*m_window, u"message-list"_s);
        rowsBefore = list->property("count").toInt();
        QString oldest = oldestRow(*list);
        std::vector<double> frames;
        std::vector<size_t> arrivals;
        Steady::time_point last = Steady::now();
        for (int i = 0; i < kScrollFrames; ++i) {
            // Bottom to top: older rows lie above, towards the origin.
            const double origin = list->property("originY").toDouble();
            list->setProperty("contentY", std::max(origin, list->property("contentY").toDouble() - kScrollStepPx));
            waitFrame(*m_window);
            frames.push_back(msSince(last));
            last = Steady::now();
            if (const QString now = oldestRow(*list); now != oldest) {
                arrivals.push_back(frames.size() - 1);
                oldest = now;
            }
        }
        // The page's rows are laid out in the frame it came in or the next.
        for (const size_t at : arrivals)
            pageFrames.push_back(std::max(frames[at], at + 1 < frames.size() ? frames[at + 1] : 0.0));
        rowsAfter = list->property("count").toInt();
        return frames;
    }

private:
    QQmlEngine m_engine;
    // Before the window, which writes it as it opens: members are set up in
    // this order, and a later one's initialiser would overwrite the figure.
    double m_openMs = 0;
    std::unique_ptr<QQuickWindow> m_window;
};

struct Figures {
    double openMs = 0;
    FrameFigures frames;
    // The longest frame in which a page came in; 0 when none did.
    double pageFrameLongest = 0;
    int pages = 0;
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
    std::vector<double> pageFrames;
    f.frames = frameFigures(screen.scroll(f.rowsAtStart, f.rowsAtEnd, pageFrames));
    f.pages = int(pageFrames.size());
    if (!pageFrames.empty())
        f.pageFrameLongest = *std::max_element(pageFrames.begin(), pageFrames.end());
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    screenProcessDefaults();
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
    row("page frame longest", small.pageFrameLongest, large.pageFrameLongest);
    std::printf("%-24s %11d %11d\n", "pages come in", small.pages, large.pages);
    std::printf("%-24s %6d->%-4d %6d->%-4d\n", "rows before->after scroll", small.rowsAtStart, small.rowsAtEnd,
        large.rowsAtStart, large.rowsAtEnd);
    std::printf("open target 300 ms and at most 1.5x: %s; frames against 16.7 ms (p95) and 50 ms (longest)\n",
        large.openMs <= 300 && large.openMs <= 1.5 * small.openMs ? "met" : "not met");
    std::printf("page frame target 33 ms: %s\n", large.pageFrameLongest <= 33 ? "met" : "not met");

    closeState(state);
    return 0;
}
