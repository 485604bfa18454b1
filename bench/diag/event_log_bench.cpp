// The cost of one EventLog::log call on the calling thread with the session
// file open: cleaning and scrubbing the data, forming the line, restarting
// the flush timer and, every 3,000 events, handing a batch to the file queue.

#include "app/diag/event_log.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

namespace {

velkani::EventLog& openLog()
{
    static QTemporaryDir dir;
    static velkani::EventLog* log = [] {
        auto* opened = new velkani::EventLog(dir.path());
        QCoro::waitFor(opened->init());
        return opened;
    }();
    return *log;
}

void BM_LogSmallEvent(benchmark::State& state)
{
    auto& log = openLog();
    qint64 n = 0;
    for (auto _ : state)
        log.log(u"relay", u"frame_in", velkani::Json { { "kind", "message" }, { "bytes", 512 }, { "n", ++n } });
    QCoro::waitFor(log.settled());
}
BENCHMARK(BM_LogSmallEvent);

void BM_LogEventWithTextsToScrub(benchmark::State& state)
{
    auto& log = openLog();
    const QString path = velkani::EventLog::path(u"/v1/blobs/0f8e2c1a-1234-4cde-9abc-0123456789ab");
    const QString peer = velkani::EventLog::shortId(u"4f1c9e2ab7");
    for (auto _ : state)
        log.log(u"http", u"request",
            velkani::Json { { "path", path }, { "url", "https://relay.example.org/v1/keys?token=abc" },
                { "peer", peer }, { "status", 200 } });
    QCoro::waitFor(log.settled());
}
BENCHMARK(BM_LogEventWithTextsToScrub);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
