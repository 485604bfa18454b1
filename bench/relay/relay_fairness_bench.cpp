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

#include "relay/relay_db.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"
#include "relay/rest_routes.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace velkani;

// A blocking keep-alive HTTP connection to the relay on loopback.
class Client {
public:
    explicit Client(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect");
    }
    ~Client() { ::close(m_fd); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sends one request and reads its whole answer; returns the status.
    int exchange(const std::string& request)
    {
        for (size_t sent = 0; sent < request.size();) {
            const ssize_t n = ::send(m_fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("send failed");
            sent += size_t(n);
        }
        std::string answer;
        size_t headEnd = std::string::npos;
        size_t total = 0;
        char buffer[16384];
        while (headEnd == std::string::npos || answer.size() < total) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                throw std::runtime_error("connection closed");
            answer.append(buffer, size_t(n));
            if (headEnd == std::string::npos && (headEnd = answer.find("\r\n\r\n")) != std::string::npos) {
                const size_t length = answer.find("content-length: ");
                total = headEnd + 4 + std::stoul(answer.substr(length + 16));
            }
        }
        return std::stoi(answer.substr(9, 3));
    }

private:
    int m_fd = -1;
};

// The relay on its own thread with two accounts: "a" (token "tok-a") and "b" ("tok-b").
class RelayThread {
public:
    explicit RelayThread(qint64 maxKeyDocumentBytes)
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context,
            [this, maxKeyDocumentBytes] {
                m_db = std::make_unique<relay::RelayDb>(m_dir.path());
                const Json prekey { { "key_id", 1 }, { "public_key", "AA==" }, { "signature", "AA==" } };
                for (const char* id : { "a", "b" }) {
                    const QString account = QString::fromLatin1(id);
                    m_db->saveAccount(account, account + QStringLiteral("-identity"),
                        Json { { "identity_key", account.toStdString() + "-identity" }, { "signing_key", "AA==" },
                            { "bundle", Json { { "signed_prekey", prekey } } }, { "devices", Json::array() },
                            { "notices", Json::array() } });
                    m_db->addToken(QStringLiteral("tok-") + account, account);
                }
                m_server = std::make_unique<relay::RelayServer>();
                relay::RelayLimits limits;
                limits.maxBodyBytes = std::max(limits.maxBodyBytes, maxKeyDocumentBytes);
                m_server->setLimits(limits);
                relay::RestOptions options;
                options.maxKeyDocumentBytes = maxKeyDocumentBytes;
                relay::registerRestRoutes(*m_server, *m_db, m_pow, options);
                m_port = m_server->listen(QHostAddress::LocalHost);
            },
            Qt::BlockingQueuedConnection);
        if (m_port == 0)
            throw std::runtime_error("relay did not listen");
    }
    ~RelayThread()
    {
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                m_server.reset();
                m_db.reset();
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    quint16 port() const { return m_port; }

private:
    QThread m_thread;
    QObject m_context; // lives on the relay's thread: what runs there is queued to it
    QTemporaryDir m_dir;
    std::unique_ptr<relay::RelayDb> m_db;
    relay::RelayPow m_pow { 0 };
    std::unique_ptr<relay::RelayServer> m_server;
    quint16 m_port = 0;
};

std::string bundleRequest()
{
    return "GET /api/keys/b HTTP/1.1\r\nhost: relay\r\nauthorization: Bearer tok-b\r\n\r\n";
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
double meanBundleSeconds(Client& b, int n)
{
    const std::string request = bundleRequest();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        b.exchange(request);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
}

void BM_OtherAccountUnderKeyPublishing(benchmark::State& state)
{
    const qint64 documentBytes = state.range(0);
    RelayThread relay(documentBytes);
    Client b(relay.port());
    const double alone = meanBundleSeconds(b, 200);

    std::atomic<bool> stop { false };
    std::atomic<long> published { 0 };
    std::vector<std::thread> heavy;
    for (int i = 0; i < 2; ++i) {
        heavy.emplace_back([&] {
            Client a(relay.port());
            const std::string request = publication(documentBytes);
            while (!stop) {
                if (a.exchange(request) == 200)
                    ++published;
            }
        });
    }
    const std::string request = bundleRequest();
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
