// Getting a voice call's media back after its path was lost: from the link
// coming back to audio arriving again at both ends, for two one-to-one call
// engines that restarted ICE while the link was down, against the call's
// first set-up from offer to audio at both ends, in the same run (test
// sources, 127.0.0.1). The link is cut with nftables, so the program runs
// in a network namespace of its own:
//   tests/calls/support/private_network.sh build/bench/calls/call_reconnect_bench

#include "bench/calls/engine_pair.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

bool nft(const QStringList& arguments)
{
    QProcess process;
    process.start(u"nft"_s, arguments);
    return process.waitForFinished(10'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Only inside a namespace whose one interface is the loopback.
bool privateNetwork()
{
    QFile devices(u"/proc/self/net/dev"_s);
    return devices.open(QIODevice::ReadOnly) && devices.readAll().trimmed().split('\n').size() == 3;
}

void cutUdp(bool cut)
{
    if (cut) {
        nft({ u"add"_s, u"table"_s, u"inet"_s, u"bench_cut"_s });
        nft({ u"add"_s, u"chain"_s, u"inet"_s, u"bench_cut"_s, u"out"_s,
            u"{ type filter hook output priority 0; }"_s });
        nft({ u"add"_s, u"rule"_s, u"inet"_s, u"bench_cut"_s, u"out"_s, u"meta"_s, u"l4proto"_s, u"udp"_s, u"drop"_s });
    } else {
        nft({ u"delete"_s, u"table"_s, u"inet"_s, u"bench_cut"_s });
    }
}

quint64 heard(const CallEngine& engine)
{
    const PeerConnectionPtr pc = engine.peerConnection();
    if (!pc)
        return 0;
    quint64 samples = 0;
    for (const StatsReport& report : wait(pc->stats())) {
        if (report.type == u"inbound-rtp"_s && report.values.value("kind", std::string()) == "audio")
            samples += report.values.value("totalSamplesReceived", quint64(0));
    }
    return samples;
}

// Places a call and waits until audio arrives at both ends.
bool callUntilHeard(EnginePair& pair)
{
    auto placing = pair.caller->startCall(u"bob"_s);
    Q_UNUSED(placing);
    return spinUntil([&] { return pair.active() && heard(*pair.caller) > 0 && heard(*pair.callee) > 0; });
}

void BM_FirstSetupOfferToMedia(benchmark::State& state)
{
    for (auto _ : state) {
        EnginePair pair;
        QElapsedTimer timer;
        timer.start();
        const bool up = callUntilHeard(pair);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!up)
            state.SkipWithError("no audio at both ends");
        pair.end();
    }
}
BENCHMARK(BM_FirstSetupOfferToMedia)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_LinkBackToMedia(benchmark::State& state)
{
    if (!privateNetwork()) {
        state.SkipWithError("not in a private network namespace");
        return;
    }
    for (auto _ : state) {
        EnginePair pair;
        if (!callUntilHeard(pair)) {
            state.SkipWithError("no audio at both ends");
            break;
        }
        cutUdp(true);
        const bool lost = spinUntil(
            [&] { return pair.caller->session()->reconnecting && pair.callee->session()->reconnecting; }, 15'000);
        // The caller restarts ICE 2 s after the loss; the restart's
        // signals travel while the link is still down.
        spinUntil([] { return false; }, 3'000);
        const quint64 callerBefore = heard(*pair.caller);
        const quint64 calleeBefore = heard(*pair.callee);
        QElapsedTimer timer;
        timer.start();
        cutUdp(false);
        const bool back = spinUntil([&] {
            return !pair.caller->session()->reconnecting && !pair.callee->session()->reconnecting
                && heard(*pair.caller) > callerBefore && heard(*pair.callee) > calleeBefore;
        });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!lost || !back)
            state.SkipWithError("the call did not come back");
        pair.end();
    }
}
BENCHMARK(BM_LinkBackToMedia)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
} // namespace velkani

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
