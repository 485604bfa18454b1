// How much one account publishing key documents slows another account's
// requests on the local relay. The relay runs on its own thread over a real
// database; account B fetches its key bundle over a keep-alive connection,
// first alone, then while account A publishes a post-quantum key document of
// the benchmark's size as fast as two connections allow. The "slowdown"
// counter is B's mean time under load over its mean time alone. The first
// size is the largest document the relay takes (RestOptions); the second is
// what a relay without that limit would take, for comparison.
//
// Run: build/bench/relay/relay_fairness_bench --benchmark_repetitions=3

#include "bench/relay/relay_bench_support.h"
#include "relay/rest_routes.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace velkani;

// The relay with its REST routes, taking key documents up to `maxKeyDocumentBytes`.
bench::RelayThread::Routes restRoutes(qint64 maxKeyDocumentBytes)
{
    return [maxKeyDocumentBytes](relay::RelayServer& server, relay::RelayDb& db, relay::RelayPow& pow) {
        relay::RelayLimits limits;
        limits.maxBodyBytes = std::max(limits.maxBodyBytes, maxKeyDocumentBytes);
        server.setLimits(limits);
        relay::RestOptions options;
        options.maxKeyDocumentBytes = maxKeyDocumentBytes;
        relay::registerRestRoutes(server, db, pow, options);
    };
}

// A's publication: a post-quantum signing key filling the document to `size` bytes.
std::string publication(qint64 size)
{
    const std::string frame = R"({"pq_signing_key":"","spk_pq_signature":"S"})";
    const std::string body
        = R"({"pq_signing_key":")" + std::string(size_t(size) - frame.size(), 'k') + R"(","spk_pq_signature":"S"})";
    return "POST /api/keys/pqauth HTTP/1.1\r\nhost: relay\r\nauthorization: Bearer tok-a\r\ncontent-type: "
           "application/json\r\ncontent-length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Mean seconds of B's request over `n` exchanges.
double meanBundleSeconds(bench::Client& b, int n)
{
    const std::string request = bench::bundleRequest();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        b.exchange(request);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
}

void BM_OtherAccountUnderKeyPublishing(benchmark::State& state)
{
    const qint64 documentBytes = state.range(0);
    bench::RelayThread relay(restRoutes(documentBytes));
    bench::Client b(relay.port());
    const double alone = meanBundleSeconds(b, 200);

    std::atomic<bool> stop { false };
    std::atomic<long> published { 0 };
    std::vector<std::thread> heavy;
    for (int i = 0; i < 2; ++i) {
        heavy.emplace_back([&] {
            bench::Client a(relay.port());
            const std::string request = publication(documentBytes);
            while (!stop) {
                if (a.exchange(request) == 200)
                    ++published;
            }
        });
    }
    const std::string request = bench::bundleRequest();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (b.exchange(request) != 200)
            state.SkipWithError("bundle fetch failed");
    }
    const double loaded = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
        / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    stop = true;
    for (std::thread& t : heavy)
        t.join();
    state.SetLabel("document " + std::to_string(documentBytes) + " bytes");
    state.counters["alone_us"] = alone * 1e6;
    state.counters["slowdown"] = loaded / alone;
    state.counters["published"] = double(published.load());
}
BENCHMARK(BM_OtherAccountUnderKeyPublishing)
    ->Arg(relay::RestOptions {}.maxKeyDocumentBytes)
    ->Arg(8LL * 1024 * 1024)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
