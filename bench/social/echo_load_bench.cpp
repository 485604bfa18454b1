// What loading a public Echo of 5,000 posts costs beyond fetching them: the
// local relay's Echo service in process on loopback, one attune token, then
// per iteration either the posts request with its JSON parse alone, or that
// and reading every post and ranking the top-level ones by Amplitude
// (highest first, the newer first on a tie), as the Echo screen shows them.
//
// Run: build/bench/social/echo_load_bench --benchmark_repetitions=3

#include "app/models/public_echo_records.h"
#include "app/social/echo/echo_api.h"
#include "app/social/echo/echo_public_crypto.h"
#include "relay/account_lookup.h"
#include "relay/echo_routes.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"
#include "tests/relay/echo_key.h"
#include "tests/support/await.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using namespace velkani;

constexpr int kPosts = 5000;
const QString kEcho = QStringLiteral("E1");

// The Echo service is declared after the server, accounts and pow it is built from, so it is made
// after them and destroyed before them.
struct Service {
    relay::RelayServer server;
    relay::MemoryAccountLookup accounts;
    relay::RelayPow pow;
    std::unique_ptr<relay::EchoService> echoes;
    QString origin;
    QString token;

    Service()
    {
        // The same "tok" is used for minting below, so the account has to be known first.
        accounts.add(QStringLiteral("tok"), QStringLiteral("acc"));
        echoes = std::make_unique<relay::EchoService>(server, accounts, pow, test::echoAttuneKeyPem());
        echoes->createEcho(Json { { "id", "E1" }, { "handle", "big" } });
        Json posts = Json::array();
        // Every fifth post names a parent, so 1,000 of the 5,000 are left out of the ranking and
        // 4,000 go in. Posts are a minute apart, the last 299,940,000 ms after the first.
        for (int i = 0; i < kPosts; ++i)
            posts.push_back(Json { { "id", "post" + std::to_string(i) },
                { "parent", i % 5 == 0 ? Json("post0") : Json(nullptr) }, { "pn", std::string(43, 'A') },
                { "body", "A resonance of ordinary length, with a link https://example.test/" + std::to_string(i) },
                { "amp", i % 97 }, { "views", i }, { "reverbs", i % 7 }, { "created", 1'790'000'000'000 + i * 60'000 },
                { "media", Json::array({ "m" + std::to_string(i) }) } });
        echoes->seedPosts(kEcho, posts);
        // The port is known only once the server listens, and minting needs the finished origin.
        origin = QStringLiteral("http://127.0.0.1:") + QString::number(server.listen(QHostAddress::LocalHost));
        token = test::await(EchoPublicCrypto::mintAttune(EchoApi(origin), QStringLiteral("tok"), kEcho));
    }
};

Service& service()
{
    // Built on the first call, which comes after main has made the application and before the
    // timed loop, so seeding and minting are not measured. Both benchmarks then share one server
    // and token.
    static Service s;
    return s;
}

void BM_FetchAndParse(benchmark::State& state)
{
    Service& s = service();
    for (auto _ : state) {
        // The other benchmark makes this same request, so the difference between the two is the
        // cost of reading and ranking.
        const Json list = test::await(EchoApi(s.origin).posts(kEcho, s.token));
        benchmark::DoNotOptimize(list.size());
    }
}

void BM_LoadReadAndRank(benchmark::State& state)
{
    Service& s = service();
    // A fixed time keeps the ranking the same from run to run. It lies 100,060,000 ms, about 28
    // hours, after the newest post.
    const qint64 now = 1'790'400'000'000;
    for (auto _ : state) {
        const Json list = test::await(EchoApi(s.origin).posts(kEcho, s.token));
        std::vector<EchoPost> posts;
        posts.reserve(list.size());
        // A post that cannot be read, or whose id is not accepted, is dropped without ending the
        // load.
        for (const Json& item : list)
            if (auto post = EchoPost::fromJson(item); post && EchoApi::isSafeId(post->id))
                posts.push_back(std::move(*post));
        // The pointers refer into `posts`, which must not grow from here on. Sorting moves small
        // pairs instead of whole posts.
        std::vector<std::pair<double, const EchoPost*>> ranked;
        for (const EchoPost& post : posts)
            if (!post.parent)
                ranked.emplace_back(post.amplitudeAt(7, now), &post);
        // Of two posts with equal amplitude, one created 60,000 ms later comes first.
        std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second->created > b.second->created;
        });
        benchmark::DoNotOptimize(ranked.data());
    }
}

BENCHMARK(BM_FetchAndParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadReadAndRank)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The server and the awaited requests need an application object, so it comes before any
    // benchmark runs.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
