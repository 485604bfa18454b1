// The diagnostics screen opened over a full event log of 3,000 events to
// its first frame, against a log of 10 events, one run each (target: at
// most 1.5 times the short log):
//   diagnostics_bench
// Each screen is made in a window of its own and timed from its creation to
// the first frame drawn. Runs offscreen unless QT_QPA_PLATFORM says
// otherwise (xcb under Xvfb).

#include "app/diag/event_log.h"
#include "bench/screens/screen_bench_common.h"

#include <QGuiApplication>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace velkani;
using namespace velkani::bench;

namespace {

constexpr int kFullLog = 3000;
constexpr int kShortLog = 10;

// The log emptied and filled with `events` events of every category, most with data.
void fillLog(int events)
{
    EventLog& log = EventLog::instance();
    QCoro::waitFor(log.clear());
    static const char16_t* const categories[] = { u"relay", u"msg", u"media", u"contact", u"error", u"ui", u"http" };
    for (int i = 0; i < events; ++i) {
        const QStringView cat = categories[i % std::size(categories)];
        // Errors always differ, since a repeated error is only counted.
        const bool bare = i % 4 == 3 && cat != u"error";
        const Json data = bare ? Json(nullptr) : Json { { "n", i }, { "p", "/api/messages" }, { "ok", i % 2 == 0 } };
        log.log(cat, u"bench_event", data);
    }
    // The log keeps its newest 3,000 events, its own entries among them.
    if (log.events().size() + 1 < size_t(events))
        fail("the log does not hold " + std::to_string(events) + " events: " + std::to_string(log.events().size()));
}

} // namespace

int main(int argc, char** argv)
{
    ScreenBenchProcess process(argc, argv);

    QQmlEngine engine;
    // One screen first, so no figure carries the engine's first loads.
    fillLog(kShortLog);
    pageFirstFrameMs(engine, "DiagnosticsScreen");
    const double shortLog = pageFirstFrameMs(engine, "DiagnosticsScreen");
    fillLog(kFullLog);
    const double fullLog = pageFirstFrameMs(engine, "DiagnosticsScreen");
    std::printf("diagnostics screen, %s, one run\n", qPrintable(QGuiApplication::platformName()));
    std::printf("%-16s %10s %8s\n", "", "first frame", "vs short");
    std::printf("%-16s %9.3fms %7.2fx\n", "10 events", shortLog, 1.0);
    std::printf("%-16s %9.3fms %7.2fx\n", "3,000 events", fullLog, shortLog > 0 ? fullLog / shortLog : 0.0);
    return 0;
}
