// The velkani-relay program against hostile clients, as a separate process:
// JSON nested 25,000 deep on every route with a body and in every kind of
// frame of both sockets, frames, batches and bodies over their caps, slow
// heads and bodies past the connection caps, and pipelined requests. Each is
// answered with a 4xx or a closed connection; all the while a signed-in
// client's check is answered within a second, and afterwards the relay's
// resident memory is within 50 MiB of what it was before.

#include "relay/board_routes.h"
#include "relay/relay_db.h"
#include "relay/relay_limits.h"
#include "tests/relay/relay_program.h"
#include "tests/support/resident_memory.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velkani {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the relay as a child process on a seeded database and talks to it over plain blocking
// sockets, so half-sent or oversized input goes out exactly as written. RawClient gathers what
// comes back in one buffer, which its status, upgrade and text searches share, while request and
// frame build the bytes to send. One long test goes through its sections in order as SignedInWatch
// keeps asking from another thread at 127.0.0.1. The sections use other loopback addresses,
// because a per-address limit used up in one would be felt by whoever shares that address.
constexpr int kDepth = 25000;
const std::string kToken = "hostile-test-relay-token";

std::string deepList()
{
    // The brackets balance, so these 50,000 bytes are valid JSON and only the depth can be
    // objected to.
    return std::string(kDepth, '[') + std::string(kDepth, ']');
}

// A blocking socket to the relay from one loopback address of its own, so
// the caps per address can be filled without touching the signed-in client's.
class RawClient {
public:
    // Binds to `from` before connecting, which makes that the peer address the relay counts
    // against. The local port stays 0, so the system picks a free one. A failed connect does not
    // throw; it is reported by connected().
    RawClient(quint16 port, const char* from)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        // Small writes leave at once instead of waiting for earlier data to be acknowledged, which
        // would distort the timings.
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in relay {};
        relay.sin_family = AF_INET;
        relay.sin_port = htons(port);
        relay.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&relay), sizeof relay) == 0;
    }
    ~RawClient() { ::close(m_fd); }
    // The destructor closes the descriptor, so a copy would close it a second time, perhaps after
    // the number had been reused.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_connected; }

    // False once the relay has closed the connection.
    bool send(const std::string& bytes)
    {
        for (size_t sent = 0; sent < bytes.size();) {
            // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
            // write to a closed connection into an error; without it SIGPIPE would end the test
            // process.
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += size_t(n);
        }
        return true;
    }

    // What comes within `wait`, up to the relay's close or `enough` bytes in all.
    std::string read(std::chrono::milliseconds wait, size_t enough = SIZE_MAX)
    {
        const auto until = Clock::now() + wait;
        while (m_received.size() < enough && !m_closed && Clock::now() < until) {
            pollfd p { m_fd, POLLIN, 0 };
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            // `left` is cut to whole milliseconds and can be 0 or, just past the deadline,
            // negative. Zero would make the loop spin and a negative timeout would make poll wait
            // without end, so at least 1 is passed.
            if (::poll(&p, 1, int(std::max<qint64>(left.count(), 1))) <= 0)
                continue;
            char buffer[65536];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            // 0 is an orderly close and a negative result an error such as a reset; both count as
            // closed.
            if (n <= 0)
                m_closed = true;
            else
                m_received.append(buffer, size_t(n));
        }
        // Returns the whole buffer, not just what this call added. Reading consumes nothing, so
        // callers can search the same bytes again.
        return m_received;
    }

    // Whether the relay closes the connection within `wait`.
    bool closedWithin(std::chrono::milliseconds wait)
    {
        // With no byte count given, read returns early only on a close, so an open connection
        // costs the full wait.
        read(wait);
        return m_closed;
    }

    // The status of the first answer within `wait`; 0 when none came.
    int status(std::chrono::milliseconds wait = 5000ms)
    {
        const auto until = Clock::now() + wait;
        while (m_received.find("\r\n") == std::string::npos && !m_closed && Clock::now() < until)
            read(10ms);
        // The code is the three characters after the nine of "HTTP/1.1 ", so "HTTP/1.1 413 ..."
        // gives 413. The buffer is matched at its start, so later answers on the same connection
        // are not seen here.
        return m_received.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(m_received.substr(9, 3)) : 0;
    }

    // Opens a WebSocket on `path`; false when the relay did not switch.
    bool upgrade(const std::string& path)
    {
        send("GET " + path
            + " HTTP/1.1\r\nhost: relay\r\nupgrade: websocket\r\nconnection: Upgrade\r\n"
              "sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\nsec-websocket-version: 13\r\n\r\n");
        const auto until = Clock::now() + 5s;
        while (m_received.find("\r\n\r\n") == std::string::npos && !m_closed && Clock::now() < until)
            read(10ms);
        const bool switched = m_received.rfind("HTTP/1.1 101", 0) == 0;
        // Drops the handshake's head only: frames that came in the same read stay in the buffer
        // for textArrives.
        m_received.erase(0, m_received.find("\r\n\r\n") + 4);
        return switched;
    }

    // One masked text frame (the mask is zero: the payload goes as it is).
    bool sendText(const std::string& text)
    {
        // 0x81 marks a final text frame, so each message is sent whole in one frame.
        std::string frame("\x81", 1);
        // The length takes one of three forms: up to 125 in the second byte itself, 126 there
        // followed by two bytes, or 127 followed by eight, high byte first. 300 bytes become 0xFE
        // 0x01 0x2C; the 0x80 in the second byte says that a mask follows, as a client's frame
        // must.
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
        return send(frame + text);
    }

    // Whether a text frame containing `needle` came within `wait`.
    bool textArrives(const std::string& needle, std::chrono::milliseconds wait = 5000ms)
    {
        const auto until = Clock::now() + wait;
        // Searches the raw bytes without parsing frames. Text found once stays found, so a second
        // wait on the same socket needs a different needle to prove anything new.
        while (m_received.find(needle) == std::string::npos && !m_closed && Clock::now() < until)
            read(10ms);
        // Searched again after the loop, so text that arrived together with the close still
        // counts.
        return m_received.find(needle) != std::string::npos;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    // Set only by read: a close goes unnoticed here until something reads.
    bool m_closed = false;
    std::string m_received;
};

std::string request(const std::string& method, const std::string& path, const std::string& body, bool signedIn)
{
    std::string out = method + ' ' + path + " HTTP/1.1\r\nhost: relay\r\n";
    // Both tokens are the ones SetUp stores: the bearer token for the account and "devtok" for its
    // one device.
    if (signedIn)
        out += "authorization: Bearer " + kToken + "\r\nx-velkani-device: devtok\r\n";
    return out + "content-type: application/json\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Builds a five-element array. The payload goes in unquoted and must already be JSON text:
// frame("queue:acc", "typing", "{}") gives [null,"1","queue:acc","typing",{}], and a string
// payload has to bring its own quotes.
std::string frame(const std::string& topic, const std::string& event, const std::string& payload)
{
    return R"([null,"1",")" + topic + R"(",")" + event + R"(",)" + payload + "]";
}

// A signed-in client on its own thread, asking "/api/me" over fresh
// connections, noting the slowest answer and every failure.
class SignedInWatch {
public:
    explicit SignedInWatch(quint16 port)
        : m_thread([this, port] {
              while (!m_stop) {
                  // Started before the connect, so a relay slow to accept counts as slow to
                  // answer.
                  const auto start = Clock::now();
                  RawClient client(port, "127.0.0.1");
                  const bool ok = client.connected()
                      && client.send(
                          "GET /api/me HTTP/1.1\r\nhost: relay\r\nauthorization: Bearer " + kToken + "\r\n\r\n")
                      && client.status(3000ms) == 200;
                  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
                  // Reading and then storing is enough without a compare-and-swap, as this thread
                  // is the only writer.
                  m_slowestMs = std::max<qint64>(m_slowestMs, took.count());
                  m_failures += ok ? 0 : 1;
                  ++m_checks;
                  std::this_thread::sleep_for(20ms); // a check every few tens of milliseconds, not a flood
              }
          })
    {
    }
    ~SignedInWatch()
    {
        // Stop first, then join: the check under way finishes, and the thread is gone before the
        // fields it uses.
        m_stop = true;
        m_thread.join();
    }

    qint64 slowestMs() const { return m_slowestMs; }
    int failures() const { return m_failures; }
    int checks() const { return m_checks; }

private:
    std::atomic<bool> m_stop { false };
    std::atomic<qint64> m_slowestMs { 0 };
    std::atomic<int> m_failures { 0 };
    std::atomic<int> m_checks { 0 };
    // Must stay the last member: the thread starts during construction and uses the atomics above,
    // which have to be initialised by then.
    std::thread m_thread;
};

class RelayHostileClients : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString data = dir.filePath(QStringLiteral("data"));
        {
            // The inner scope closes this database before the relay program is started on the same
            // directory.
            relay::RelayDb db(data);
            db.saveAccount(QStringLiteral("acc"), QStringLiteral("idkey"),
                Json { { "identity_key", "idkey" }, { "signing_key", "AA==" },
                    { "bundle",
                        Json { { "signed_prekey",
                            Json { { "key_id", 1 }, { "public_key", "AA==" }, { "signature", "AA==" } } } } },
                    { "devices", Json::array({ Json { { "device_id", "dev1" }, { "token", "devtok" } } }) },
                    { "notices", Json::array() } });
            db.addToken(qstr(kToken), QStringLiteral("acc"));
        }
        // Port 0 lets the system choose a free port, which port() then reports. The short body
        // stall keeps the unfinished bodies further down from holding up the test.
        relay = std::make_unique<test::RelayProgram>(data,
            QStringList { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--body-stall-ms"),
                QStringLiteral("500") });
        ASSERT_NE(relay->port(), 0) << "the relay did not start";
    }

    quint16 port() const { return relay->port(); }

    // Declared before `relay` so that it is destroyed after it: the directory must outlast the
    // program object that works in it.
    QTemporaryDir dir;
    std::unique_ptr<test::RelayProgram> relay;
};

// Each request is answered 4xx, or its connection closed.
void expectRefused(quint16 port, const std::string& bytes, const char* from = "127.0.0.2")
{
    RawClient client(port, from);
    ASSERT_TRUE(client.connected());
    // The result is ignored because the relay may refuse and close before it has taken all the
    // bytes.
    client.send(bytes);
    const int status = client.status(10000ms);
    // No status means either a close or silence, so the close is checked separately: a connection
    // left open without an answer fails, and so does a 5xx.
    if (status != 0) {
        EXPECT_GE(status, 400);
        EXPECT_LT(status, 500);
    } else {
        EXPECT_TRUE(client.closedWithin(10000ms));
    }
}

TEST_F(RelayHostileClients, every_class_is_refused_while_a_signed_in_client_is_served_and_memory_returns)
{
    // Warm: the first answers, the database pages and the allocator's arenas.
    for (int i = 0; i < 20; ++i)
        expectRefused(port(), request("POST", "/api/login/verify", "{}", false));
    // Taken after the warm-up, so that one-time allocations are not counted as growth.
    const qint64 before = test::residentBytes(relay->pid());
    ASSERT_GT(before, 0);
    // Held in an optional so the thread can be stopped by reset() before the final memory reading.
    std::optional<SignedInWatch> watch;
    watch.emplace(port());

    const std::string deep = deepList();
    {
        SCOPED_TRACE("deep nesting in every body");
        const std::pair<const char*, const char*> routes[] = { { "POST", "/api/register" },
            { "POST", "/api/login/challenge" }, { "POST", "/api/login/verify" }, { "POST", "/api/devices" },
            { "POST", "/api/keys/pq" }, { "POST", "/api/keys/pqauth" }, { "POST", "/api/keys/caps" },
            { "POST", "/api/blobs" }, { "POST", "/api/blobs/v2" }, { "PUT", "/api/pin" },
            { "PUT", "/api/pin/recovery" }, { "PUT", "/api/lost/verifier" }, { "POST", "/api/lost/report" },
            { "POST", "/api/lost/erased" }, { "POST", "/api/security/not-me" }, { "DELETE", "/api/account" },
            { "PUT", "/api/account/data_region" }, { "POST", "/api/board/abuse/report" },
            { "POST", "/api/board/gate/start" }, { "POST", "/api/board/gate/confirm" } };
        for (const auto& [method, path] : routes) {
            // Each route is tried both ways, since a request turned away for its missing token
            // might never get as far as its body.
            for (const bool signedIn : { false, true }) {
                SCOPED_TRACE(std::string(method) + ' ' + path + (signedIn ? " signed in" : ""));
                expectRefused(port(), request(method, path, deep, signedIn));
                // The same list one level down, so the outermost value is an object and a check of
                // the top-level type alone would not catch it.
                const std::string nested = R"({"items":)" + deep + "}";
                expectRefused(port(), request(method, path, nested, signedIn));
            }
        }
    }
    {
        SCOPED_TRACE("deep nesting in every frame kind");
        const std::pair<const char*, const char*> sockets[] = {
            { "/socket/websocket?token=hostile-test-relay-token", "queue:acc" },
            { "/sealed/websocket", "sealed:lobby" },
        };
        for (const auto& [path, topic] : sockets) {
            // Every event is sent on both sockets, whether or not it belongs to that topic.
            for (const char* event : { "phx_join", "heartbeat", "message:send", "message:send_batch", "message:ack",
                     "receipt", "typing", "sealed:send", "sealed:send_batch" }) {
                SCOPED_TRACE(std::string(path) + ' ' + event);
                // A fresh socket per event, as each one is expected to end closed.
                RawClient ws(port(), "127.0.0.2");
                ASSERT_TRUE(ws.upgrade(path));
                ws.sendText(frame(topic, event, deep));
                EXPECT_TRUE(ws.closedWithin(10000ms));
            }
        }
    }
    {
        SCOPED_TRACE("frames, batches and bodies over their caps");
        RawClient lane(port(), "127.0.0.2");
        ASSERT_TRUE(lane.upgrade("/sealed/websocket"));
        lane.sendText(frame("sealed:lobby", "phx_join", "{}"));
        ASSERT_TRUE(lane.textArrives(R"("status":"ok")"));
        std::string items = R"({"items":[)";
        // The <= makes one item more than the cap, the smallest batch that must be refused.
        for (size_t i = 0; i <= relay::kMaxLaneBatchItems; ++i)
            items += std::string(i == 0 ? "" : ",") + R"({"to":"acc","ciphertext":"c"})";
        lane.sendText(frame("sealed:lobby", "sealed:send_batch", items + "]}"));
        // Too many items earns an error reply, not a close: the next frame goes out on this same
        // socket.
        EXPECT_TRUE(lane.textArrives("too_many_items"));
        // Over the lane's message cap: closed, the message never held whole.
        lane.sendText(frame("sealed:lobby", "sealed:send", '"' + std::string(9 << 20, 'x') + '"'));
        EXPECT_TRUE(lane.closedWithin(10000ms));

        RawClient live(port(), "127.0.0.2");
        ASSERT_TRUE(live.upgrade("/socket/websocket?token=" + kToken));
        live.sendText(frame("queue:acc", "phx_join", "{}"));
        ASSERT_TRUE(live.textArrives(R"("status":"ok")"));
        items = R"({"items":[)";
        for (size_t i = 0; i <= relay::kMaxLiveBatchItems; ++i)
            items += std::string(i == 0 ? "" : ",") + R"({"to":"acc","ciphertext":"c"})";
        live.sendText(frame("queue:acc", "message:send_batch", items + "]}"));
        EXPECT_TRUE(live.textArrives("too_many_items"));
        // 17 MiB here against 9 MiB on the lane, as the two sockets are tested against separate
        // caps. The send may fail partway when the relay closes, so only the close is checked.
        live.sendText(frame("queue:acc", "message:send", '"' + std::string(17 << 20, 'x') + '"'));
        EXPECT_TRUE(live.closedWithin(10000ms));

        // Declared over the limit: refused before a byte of the body is read.
        const auto declared = [](const char* path, qint64 size, bool signedIn) {
            // Builds a head with no body after it, so a 413 can only come from the declared
            // length.
            std::string head = std::string("POST ") + path
                + " HTTP/1.1\r\nhost: relay\r\ncontent-length: " + std::to_string(size) + "\r\n";
            if (signedIn)
                head += "authorization: Bearer " + kToken + "\r\n";
            return head + "\r\n";
        };
        // From an address of their own: the deep bodies above spent 127.0.0.2's anonymous budget.
        const relay::RelayLimits limits;
        RawClient report(port(), "127.0.0.5");
        report.send(declared("/api/board/abuse/report", relay::BoardReports::kMaxReportBytes + 1, false));
        EXPECT_EQ(report.status(), 413);
        RawClient anonymousBlob(port(), "127.0.0.5");
        anonymousBlob.send(declared("/api/blobs", limits.maxAnonymousBodyBytes + 1, false));
        EXPECT_EQ(anonymousBlob.status(), 413);
        RawClient signedInBlob(port(), "127.0.0.5");
        // The token brings the larger signed-in limit into play, so this size has to pass that one
        // and not the anonymous limit.
        signedInBlob.send(declared("/api/blobs", limits.maxBodyBytes + 1, true));
        EXPECT_EQ(signedInBlob.status(), 413);
    }
    {
        SCOPED_TRACE("slow heads and bodies past the caps");
        // These are the defaults of RelayLimits, so the loop passes the cap only while the program
        // runs with the same value.
        const relay::RelayLimits limits;
        std::vector<std::unique_ptr<RawClient>> slow;
        for (int i = 0; i < limits.maxConnectionsPerAddress + 50; ++i) {
            slow.push_back(std::make_unique<RawClient>(port(), "127.0.0.3"));
            // Stops in the middle of a header name: without the blank line the head is never
            // complete and the relay has to wait for more.
            slow.back()->send("POST /api/login/verify HTTP/1.1\r\nhost: re");
        }
        // Those over the cap are closed at once.
        const auto beforeHeadLimit = Clock::now() + 2s;
        int refused = 0;
        for (const auto& client : slow) {
            // The two seconds are shared by all clients, not given to each. Once they are used up,
            // 1 ms is still passed, because a wait of 0 would skip the read and miss a close that
            // had already happened.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(beforeHeadLimit - Clock::now());
            refused += client->closedWithin(std::max(left, 1ms)) ? 1 : 0;
        }
        EXPECT_GE(refused, 50);
        // Those over the cap are closed at once, the rest at the head's time limit.
        for (const auto& client : slow)
            EXPECT_TRUE(client->closedWithin(10000ms));
        slow.clear();
        for (int i = 0; i < 100; ++i) {
            slow.push_back(std::make_unique<RawClient>(port(), "127.0.0.4"));
            slow.back()->send("POST /api/login/verify HTTP/1.1\r\nhost: relay\r\ncontent-length: 1000\r\n\r\n{");
        }
        for (const auto& client : slow) {
            // The head is complete here and only 1 of 1000 body bytes was sent, so a proper 408 is
            // expected before the close.
            EXPECT_EQ(client->status(10000ms), 408);
            EXPECT_TRUE(client->closedWithin(10000ms));
        }
    }
    {
        SCOPED_TRACE("pipelined requests");
        RawClient client(port(), "127.0.0.2");
        // All three go out in one write, so the later requests are already waiting while the first
        // is answered.
        std::string three;
        for (const char* path : { "/api/health", "/api/me", "/robots.txt" })
            three += std::string("GET ") + path + " HTTP/1.1\r\nhost: relay\r\nauthorization: Bearer " + kToken
                + "\r\n\r\n";
        client.send(three);
        const auto answered = [&] {
            const std::string got = client.read(100ms);
            // This text belongs to the last answer, so finding it ends the wait.
            return got.find("User-agent") != std::string::npos;
        };
        const auto until = Clock::now() + 10s;
        while (!answered() && Clock::now() < until) { }
        // A wait of 0 leaves the socket alone and returns what has been gathered.
        const std::string got = client.read(0ms);
        const size_t health = got.find(R"({"ok":true})");
        const size_t me = got.find(R"("account_id":"acc")");
        const size_t robots = got.find("User-agent");
        ASSERT_NE(health, std::string::npos) << got;
        ASSERT_NE(me, std::string::npos) << got;
        ASSERT_NE(robots, std::string::npos) << got;
        // Offsets in the one buffer stand for arrival order: answers must come in the order of the
        // requests.
        EXPECT_LT(health, me);
        EXPECT_LT(me, robots);
    }

    // Copied out first, because reset() destroys the watch along with its counters.
    const int checks = watch->checks();
    const int failures = watch->failures();
    const qint64 slowest = watch->slowestMs();
    watch.reset();
    RecordProperty("signed_in_checks", checks);
    RecordProperty("signed_in_slowest_ms", int(slowest));
    EXPECT_TRUE(relay->running());
    // Without a minimum, a watch that hardly ran would pass the two checks below with nothing
    // measured.
    EXPECT_GT(checks, 10);
    EXPECT_EQ(failures, 0);
    EXPECT_LT(slowest, 1000);
    const qint64 after = test::residentBytes(relay->pid());
    RecordProperty("resident_before_kb", int(before / 1024));
    RecordProperty("resident_after_kb", int(after / 1024));
    // The difference is signed, so ending below the starting figure passes too.
    EXPECT_LT(after - before, 50LL * 1024 * 1024) << "before " << before << ", after " << after;
}

} // namespace
} // namespace velkani
