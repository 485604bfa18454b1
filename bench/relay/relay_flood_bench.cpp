// How much one anonymous client flooding a bounded route of the local relay
// slows a signed-in client's requests. The relay runs on its own thread over
// a real database with its REST, live and board routes; account B fetches
// its key bundle over a keep-alive connection, first alone, then while one
// anonymous client sends to one route as fast as the relay takes it: sealed
// lane batches of the most items the lane takes, abuse reports, login
// challenges, bodies nested too deep, and bodies declared over the limit.
// The "slowdown" counter is B's mean time under the flood over its mean time
// alone; "flooded" counts the flood's requests or frames.
//
// Run: build/bench/relay/relay_flood_bench --benchmark_repetitions=3

#include "bench/relay/relay_bench_support.h"
#include "relay/board_routes.h"
#include "relay/item_queue.h"
#include "relay/live_routes.h"
#include "relay/relay_limits.h"
#include "relay/rest_routes.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace velkani;

void allRoutes(relay::RelayServer& server, relay::RelayDb& db, relay::RelayPow& pow)
{
    server.addStandardRoutes();
    relay::registerRestRoutes(server, db, pow);
    auto* queue = new relay::SqliteItemQueue(db);
    QObject::connect(&server, &QObject::destroyed, [queue] { delete queue; });
    relay::registerLiveRoutes(server, *queue, db, pow);
    auto* board = new relay::BoardReports(server, db, relay::BoardAbuseKey::generate());
    QObject::connect(&server, &QObject::destroyed, [board] { delete board; });
}

std::string post(const char* path, const std::string& body)
{
    return std::string("POST ") + path
        + " HTTP/1.1\r\nhost: relay\r\ncontent-type: application/json\r\ncontent-length: " + std::to_string(body.size())
        + "\r\n\r\n" + body;
}

// A masked text frame, its length in the fewest bytes; a zero mask sends the payload as it is.
std::string textFrame(const std::string& text)
{
    std::string frame("\x81", 1);
    if (text.size() < 126) {
        frame += char(0x80 | text.size());
    } else if (text.size() < 65536) {
        frame += char(0x80 | 126);
        frame += char(text.size() >> 8);
        frame += char(text.size() & 0xff);
    } else {
        frame += char(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += char((quint64(text.size()) >> shift) & 0xff);
    }
    frame.append(4, '\0');
    return frame + text;
}

// One flooding client: runs `flood` until told to stop, counting what it sent.
using Flood = std::function<void(quint16 port, const std::atomic<bool>& stop, std::atomic<long>& sent)>;

// Requests on one keep-alive connection, each answered before the next;
// a refusal that closes the connection opens a new one.
Flood httpFlood(std::string request)
{
    return [request](quint16 port, const std::atomic<bool>& stop, std::atomic<long>& sent) {
        while (!stop) {
            bench::Client client(port);
            try {
                while (!stop) {
                    const int status = client.exchange(request);
                    ++sent;
                    if (status == 413)
                        break; // refused unread: the relay closes the connection
                }
            } catch (const std::exception&) {
            }
        }
    };
}

// Sealed lane batches of the most items the lane takes, sent as fast as the
// socket takes them while another thread reads the answers.
Flood laneFlood()
{
    return [](quint16 port, const std::atomic<bool>& stop, std::atomic<long>& sent) {
        bench::Client lane(port);
        lane.sendAll("GET /sealed/websocket HTTP/1.1\r\nhost: relay\r\nupgrade: websocket\r\nconnection: Upgrade\r\n"
                     "sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\nsec-websocket-version: 13\r\n\r\n");
        lane.receive();
        lane.sendAll(textFrame(R"([null,"j","sealed:lobby","phx_join",{}])"));
        std::string items;
        for (size_t i = 0; i < relay::kMaxLaneBatchItems; ++i)
            items += std::string(i == 0 ? "" : ",") + R"({"to":"a","ciphertext":")" + std::string(200, 'c') + "\"}";
        const std::string batch
            = textFrame(R"([null,"1","sealed:lobby","sealed:send_batch",{"items":[)" + items + "]}]");
        std::thread reader([&] {
            while (!stop && !lane.receive().empty()) { }
        });
        try {
            while (!stop) {
                lane.sendAll(batch);
                ++sent;
            }
        } catch (const std::exception&) {
        }
        ::shutdown(lane.fd(), SHUT_RDWR);
        reader.join();
    };
}

std::string abuseReport()
{
    Json context = Json::array();
    for (int i = 0; i < 200; ++i)
        context.push_back(Json { { "dir", "recv" }, { "text", std::string(4000, 't') }, { "at", i } });
    const Json report { { "v", 1 }, { "reporter", "a" }, { "about", "b" }, { "reason", "spam" },
        { "items", Json::array() }, { "context", context }, { "scope", "chat" } };
    return post("/api/board/abuse/report", report.dump());
}

// Longer than the anonymous burst (anonymousBurstBytes) lasts at the flood's pace.
constexpr auto kBurstSpent = std::chrono::seconds(3);

void BM_SignedInFetchUnderAnonymousFlood(benchmark::State& state, const Flood& flood)
{
    bench::RelayThread relay(allRoutes);
    bench::Client b(relay.port());
    const std::string request = bench::bundleRequest();
    const auto meanSeconds = [&](int n) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            if (b.exchange(request) != 200)
                state.SkipWithError("bundle fetch failed");
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
    };
    meanSeconds(300); // warm: the database pages and the relay's first answers
    const double alone = meanSeconds(1000);

    std::atomic<bool> stop { false };
    std::atomic<long> sent { 0 };
    std::thread flooder([&] { flood(relay.port(), stop, sent); });
    // Timed once the flood is past the burst its address may spend: what a
    // flood keeps up, not what any client may do for a moment.
    const auto floodStart = std::chrono::steady_clock::now();
    while (sent == 0 || std::chrono::steady_clock::now() - floodStart < kBurstSpent)
        meanSeconds(1);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (b.exchange(request) != 200)
            state.SkipWithError("bundle fetch failed");
    }
    const double loaded = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
        / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    stop = true;
    flooder.join();
    state.counters["alone_us"] = alone * 1e6;
    state.counters["slowdown"] = loaded / alone;
    state.counters["flooded"] = double(sent.load());
}

BENCHMARK_CAPTURE(BM_SignedInFetchUnderAnonymousFlood, lane_batches, laneFlood())
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SignedInFetchUnderAnonymousFlood, abuse_reports, httpFlood(abuseReport()))
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SignedInFetchUnderAnonymousFlood, login_challenges,
    httpFlood(post("/api/login/challenge", R"({"identity_key":"a-identity"})")))
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SignedInFetchUnderAnonymousFlood, deep_bodies,
    httpFlood(post("/api/register", std::string(25000, '[') + std::string(25000, ']'))))
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SignedInFetchUnderAnonymousFlood, bodies_declared_too_large,
    httpFlood("POST /api/blobs HTTP/1.1\r\nhost: relay\r\ncontent-length: 1073741824\r\n\r\n"))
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
