// The relay as an outsider probes it over real sockets: tokens, topics and
// the sender field hold, acknowledged items survive a kill -9 of the
// program, and many sockets and parallel requests are all served.

#include "relay/item_queue.h"
#include "relay/live_routes.h"
#include "relay/relay_db.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"
#include "relay/rest_routes.h"
#include "tests/relay/relay_program.h"
#include "tests/support/wait.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>

#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <set>

#include <gtest/gtest.h>

namespace velkani {
namespace {

// Two accounts, "alice" and "bob", each with a relay token and one device.
void addAccounts(relay::RelayDb& db)
{
    // For "alice" this gives account "alice", relay token "alice-tok" and device "alice-dev" with
    // token "alice-devtok". The two tokens differ so that tests can offer one where the other
    // belongs.
    for (const char* name : { "alice", "bob" }) {
        const QString id = QString::fromLatin1(name);
        db.saveAccount(id, id + QStringLiteral("-key"),
            Json { { "identity_key", id + QStringLiteral("-key") }, { "signing_key", "AA==" },
                { "devices",
                    Json::array({ Json {
                        { "device_id", name + std::string("-dev") }, { "token", name + std::string("-devtok") } } }) },
                { "notices", Json::array() } });
        db.addToken(id + QStringLiteral("-tok"), id);
    }
}

// Sockets opened at once: fewer than the server's listen backlog, which
// would otherwise drop the rest into SYN retries a second later.
constexpr int kConnectStep = 40;

// Lets this process hold `count` descriptors, as far as the hard limit allows.
bool allowDescriptors(rlim_t count)
{
    // Raises only the soft limit and never lowers it, for the rest of the process. If 1700 are
    // asked for and the hard limit is 1024, the soft limit becomes 1024 and the result is false,
    // so callers must check it.
    rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return false;
    if (files.rlim_cur < count) {
        files.rlim_cur = std::min(files.rlim_max, count);
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
            return false;
    }
    return files.rlim_cur >= count;
}

// A client of the live channel that keeps every frame it receives.
class LiveClient {
public:
    // The handlers capture this, so the object must stay where it was built. Tests that need many
    // clients hold them through unique_ptr.
    LiveClient(quint16 port, const QString& token)
    {
        QObject::connect(&m_ws, &QWebSocket::textMessageReceived, [this](const QString& text) {
            // Only well-shaped frames are kept; anything else shows as a missing reply.
            Json frame = Json::parse(text.toStdString(), nullptr, false);
            // Five elements are what lets the methods below index a frame without checking its
            // size. Text that fails to parse gives a discarded value, which is not an array.
            if (frame.is_array() && frame.size() == 5)
                frames.push_back(std::move(frame));
        });
        QObject::connect(&m_ws, &QWebSocket::disconnected, [this] { closed = true; });
        QString url = QStringLiteral("ws://127.0.0.1:") + QString::number(port) + QStringLiteral("/socket/websocket");
        // A null token leaves the query out, while an empty one sends "?token=", so both cases can
        // be tested.
        if (!token.isNull())
            url += QStringLiteral("?token=") + token;
        m_ws.open(QUrl(url));
    }

    bool open() const { return m_ws.state() == QAbstractSocket::ConnectedState; }
    void send(const Json& frame) { m_ws.sendTextMessage(qstr(frame.dump())); }
    // The join takes ref "1", so later frames on the same client should start from "2" to keep
    // their replies apart.
    void join(const std::string& topic) { send(Json::array({ "1", "1", topic, "phx_join", Json::object() })); }

    // The reply to the frame with `ref`, when it came.
    std::optional<Json> replyTo(const std::string& ref) const
    {
        // The first match wins, so a ref used twice would keep giving the older reply.
        for (const Json& frame : frames) {
            if (frame[3] == "phx_reply" && frame[1] == ref)
                return frame[4];
        }
        return std::nullopt;
    }
    // The refs of the sends answered ok (the join, ref "1", left out).
    std::set<std::string> acknowledged() const
    {
        std::set<std::string> refs;
        for (const Json& frame : frames) {
            const Json& payload = frame[4];
            // The object check comes first because value() throws on any other kind of payload.
            if (frame[3] == "phx_reply" && payload.is_object() && payload.value("status", "") == "ok"
                && frame[1].is_string() && frame[1] != "1")
                refs.insert(frame[1].get<std::string>());
        }
        return refs;
    }
    // Payloads of the items pushed to this client, in order of arrival and with repeats kept, so a
    // size check also catches a double delivery.
    std::vector<Json> delivered() const
    {
        std::vector<Json> out;
        for (const Json& frame : frames) {
            if (frame[3] == "message:new")
                out.push_back(frame[4]);
        }
        return out;
    }

    std::vector<Json> frames;
    bool closed = false;

private:
    // Declared last so that it is destroyed first: a signal raised while it closes still finds
    // frames and closed alive.
    QWebSocket m_ws;
};

// The leading "1" is the join ref that join() uses.
Json sendFrame(const std::string& ref, const std::string& topic, const std::string& event, Json payload)
{
    return Json::array({ "1", ref, topic, event, std::move(payload) });
}

// The relay library in-process on loopback over a real database.
class RelayProbe : public ::testing::Test {
protected:
    // Accounts and routes are in place before the server listens, so no request can arrive ahead
    // of them.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        addAccounts(db);
        server.addStandardRoutes();
        relay::registerRestRoutes(server, db, pow);
        live = &relay::registerLiveRoutes(server, queue, db, pow);
        port = server.listen(QHostAddress::LocalHost);
        ASSERT_NE(port, 0);
    }

    // The status of a GET written by hand, with the given extra header lines.
    int statusOf(const QByteArray& path, const QByteArray& headers)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        // Written before the connection is up: the socket buffers it and sends it once connected.
        socket.write("GET " + path + " HTTP/1.1\r\nhost: relay\r\nconnection: close\r\n" + headers + "\r\n");
        QByteArray answer;
        EXPECT_TRUE(test::waitUntil([&] {
            answer += socket.readAll();
            return answer.contains("\r\n");
        }));
        // Only the status line is needed. "HTTP/1.1 401 ..." split at spaces has "401" at index 1,
        // and an empty answer gives 0, which matches no expected status.
        return answer.split(' ').value(1).toInt();
    }

    // Every client here shares loopback: the cap per address rises to the total's.
    void liftAddressCap()
    {
        // Starts from the current limits so that only the cap per address changes.
        relay::RelayLimits limits = server.limits();
        limits.maxConnectionsPerAddress = limits.maxConnections;
        server.setLimits(limits);
    }

    // Order matters here: the database opens in dir and the queue is built on the database, while
    // the server, which uses them all, is destroyed before them.
    QTemporaryDir dir;
    relay::RelayDb db { dir.path() };
    relay::RelayPow pow { 0 };
    relay::SqliteItemQueue queue { db };
    relay::RelayServer server;
    relay::LiveRoutes* live = nullptr;
    quint16 port = 0;
};

// A missing, wrong or badly formed account token gives 401. With a good account token, the notices
// path also wants a device token of that same account and answers 403 otherwise, even for bob's
// valid one. The 200 rows show that the refusals come from the tokens and not from the paths.
TEST_F(RelayProbe, wrong_or_missing_tokens_are_refused)
{
    const struct {
        const char* path;
        const char* headers;
        int status;
    } rows[] = {
        { "/api/devices", "", 401 },
        { "/api/devices", "authorization: Bearer wrong\r\n", 401 },
        { "/api/devices", "authorization: Bearer \r\n", 401 },
        { "/api/devices", "authorization: alice-tok\r\n", 401 },
        { "/api/devices", "authorization: Bearer alice-tok\r\n", 200 },
        { "/api/security/notices", "authorization: Bearer alice-tok\r\n", 403 },
        { "/api/security/notices", "authorization: Bearer alice-tok\r\nx-velkani-device: wrong\r\n", 403 },
        { "/api/security/notices", "authorization: Bearer alice-tok\r\nx-velkani-device: bob-devtok\r\n", 403 },
        { "/api/security/notices", "authorization: Bearer alice-tok\r\nx-velkani-device: alice-devtok\r\n", 200 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " with " + row.headers);
        EXPECT_EQ(statusOf(row.path, row.headers), row.status);
    }

    // The last token is a real device token, which must not open the live channel in place of an
    // account token.
    for (const QString& token :
        { QString(), QStringLiteral(""), QStringLiteral("wrong"), QStringLiteral("alice-devtok") }) {
        SCOPED_TRACE(token.toStdString());
        LiveClient refused(port, token);
        VELKANI_WAIT_TRUE(refused.closed);
        EXPECT_TRUE(refused.frames.empty());
    }
    EXPECT_EQ(live->liveSockets(), 0);
    // The counterpart to the refusals: the same client with a good token gets in.
    LiveClient admitted(port, QStringLiteral("alice-tok"));
    VELKANI_WAIT_TRUE(admitted.open());
}

// Alice tries both to join bob's topic and to acknowledge an item on it without having joined.
// Each must be refused on its own.
TEST_F(RelayProbe, no_other_accounts_topic_is_joinable)
{
    LiveClient alice(port, QStringLiteral("alice-tok"));
    VELKANI_WAIT_TRUE(alice.open());
    alice.join("queue:bob");
    alice.send(sendFrame("2", "queue:bob", "message:ack", Json { { "id", "1" } }));
    VELKANI_WAIT_TRUE(alice.replyTo("1") && alice.replyTo("2"));
    for (const char* ref : { "1", "2" }) {
        EXPECT_EQ((*alice.replyTo(ref))["status"], "error");
        EXPECT_EQ((*alice.replyTo(ref))["response"]["reason"], "unauthorized");
    }

    // An item for bob reaches bob and nothing reaches alice, who asked for his topic.
    queue.enqueue(QStringLiteral("bob"), std::nullopt, Json { { "ciphertext", "for-bob" } });
    LiveClient bob(port, QStringLiteral("bob-tok"));
    VELKANI_WAIT_TRUE(bob.open());
    bob.join("queue:bob");
    // Bob's copy was queued before he joined, so its arrival shows that delivery works and that
    // alice's empty list is not just a stalled queue.
    VELKANI_WAIT_EQ(bob.delivered().size(), 1u);
    // Gives a stray frame for alice the chance to arrive before her list is checked.
    test::drainEvents();
    EXPECT_TRUE(alice.delivered().empty());
}

TEST_F(RelayProbe, spoofed_from_is_replaced_by_the_sender)
{
    LiveClient alice(port, QStringLiteral("alice-tok"));
    LiveClient bob(port, QStringLiteral("bob-tok"));
    VELKANI_WAIT_TRUE(alice.open() && bob.open());
    alice.join("queue:alice");
    bob.join("queue:bob");
    VELKANI_WAIT_TRUE(alice.replyTo("1") && bob.replyTo("1"));

    // Sent once as a single item and once inside a batch, so that both ways in are checked for the
    // sender field.
    const Json spoofed { { "to", "bob" }, { "ciphertext", "c" }, { "from", "carol" } };
    alice.send(sendFrame("2", "queue:alice", "message:send", spoofed));
    alice.send(sendFrame("3", "queue:alice", "message:send_batch", Json { { "items", Json::array({ spoofed }) } }));
    VELKANI_WAIT_EQ(bob.delivered().size(), 2u);
    // A missing "from" reads as an empty string and fails too.
    for (const Json& item : bob.delivered())
        EXPECT_EQ(item.value("from", ""), "alice") << item.dump();
}

TEST_F(RelayProbe, five_hundred_live_sockets_held_open_are_all_answered)
{
    constexpr int kSockets = 500;
    // Both ends of each connection live in this process, so 500 sockets take 1000 descriptors;
    // asking for 1700 leaves room for everything else.
    ASSERT_TRUE(allowDescriptors(3 * kSockets + 200));
    liftAddressCap();
    std::vector<std::unique_ptr<LiveClient>> clients;
    for (int i = 1; i <= kSockets; ++i) {
        clients.push_back(std::make_unique<LiveClient>(port, QStringLiteral("alice-tok")));
        // Each step of 40 must be open before the next begins. 500 is not a multiple of 40, so the
        // second condition covers the last 20.
        if (i % kConnectStep == 0 || i == kSockets) {
            VELKANI_WAIT_TRUE(std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->open(); }));
        }
    }
    EXPECT_EQ(live->liveSockets(), kSockets);
    // The heartbeat goes out on sockets that never joined a topic, hence the null join ref. All
    // are sent before any reply is awaited, so the relay has 500 to answer at once.
    for (const auto& client : clients)
        client->send(Json::array({ nullptr, "hb", "phoenix", "heartbeat", Json::object() }));
    VELKANI_WAIT_TRUE_FOR(
        std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->replyTo("hb").has_value(); }), 20000);
    // An answer alone is not enough: a socket that replied and was then dropped would fail here.
    EXPECT_TRUE(std::none_of(clients.begin(), clients.end(), [](const auto& c) { return c->closed; }));
}

TEST_F(RelayProbe, two_thousand_parallel_requests_are_all_answered)
{
    constexpr int kRequests = 2000;
    // Two ends for each of 2000 connections make 4000 descriptors, with 200 to spare.
    ASSERT_TRUE(allowDescriptors(2 * kRequests + 200));
    liftAddressCap();
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 1; i <= kRequests; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress::LocalHost, port);
        if (i % kConnectStep == 0 || i == kRequests) {
            VELKANI_WAIT_TRUE(std::all_of(sockets.begin(), sockets.end(),
                [](const auto& s) { return s->state() == QAbstractSocket::ConnectedState; }));
        }
    }
    // Every request is written before any answer is read.
    for (const auto& socket : sockets)
        socket->write("GET /api/health HTTP/1.1\r\nhost: relay\r\nconnection: close\r\n\r\n");
    // Answers may come in pieces and readAll() takes what it returns out of the socket, so the
    // pieces are gathered here across polls.
    std::vector<QByteArray> answers(kRequests);
    const auto allAnswered = [&] {
        bool all = true;
        for (int i = 0; i < kRequests; ++i) {
            // Read before the result is combined, so every socket is drained on each poll even
            // when an earlier one is still waiting.
            answers[i] += sockets[i]->readAll();
            all = all && answers[i].contains(R"({"ok":true})");
        }
        return all;
    };
    VELKANI_WAIT_TRUE_FOR(allAnswered(), 30000);
    // The wait looked only for the body, so the status line is checked separately.
    for (const QByteArray& answer : answers)
        ASSERT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.left(40).toStdString();
}

// The promise tested runs one way: whatever was acknowledged must be stored. Items stored without
// their acknowledgement getting out are allowed.
TEST(RelayProgram, acknowledged_items_survive_kill_9_during_writes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        // Scoped so that this database is closed before the relay program opens the same
        // directory.
        relay::RelayDb db(dir.path());
        addAccounts(db);
    }
    // Sends keep this many items unanswered; the kill comes once enough are
    // acknowledged, with a window of writes still on their way.
    constexpr int kInFlight = 20;
    constexpr size_t kAcknowledgedBeforeKill = 200;
    std::set<std::string> acknowledged;
    {
        test::RelayProgram relay(dir.path());
        ASSERT_NE(relay.port(), 0) << "the relay program did not start";
        LiveClient alice(relay.port(), QStringLiteral("alice-tok"));
        VELKANI_WAIT_TRUE(alice.open());
        alice.join("queue:alice");
        VELKANI_WAIT_TRUE(alice.replyTo("1"));
        int sent = 0;
        // Tops up to 20 sends beyond those acknowledged. At the start that is refs "2" to "21", as
        // "1" is the join; after 5 acknowledgements it sends "22" to "26". The ref doubles as the
        // ciphertext, so what bob receives can be compared directly with the acknowledged refs.
        const auto sendWindow = [&] {
            for (const size_t upTo = alice.acknowledged().size() + kInFlight; size_t(sent) < upTo; ++sent) {
                const std::string ref = std::to_string(sent + 2);
                alice.send(
                    sendFrame(ref, "queue:alice", "message:send", Json { { "to", "bob" }, { "ciphertext", ref } }));
            }
        };
        while (alice.acknowledged().size() < kAcknowledgedBeforeKill) {
            sendWindow();
            const size_t before = alice.acknowledged().size();
            // Waits for progress rather than for a full window, so the loop keeps refilling and
            // the relay stays busy writing.
            VELKANI_WAIT_TRUE(alice.acknowledged().size() > before);
        }
        // One more window, so that the kill finds writes under way instead of an idle relay.
        sendWindow();
        QCoreApplication::processEvents(); // the window goes out to the relay
        relay.killHard();
        // Holds only replies already received, each of which the relay sent before it died.
        // Replies still on their way are left out, which makes the set smaller but never wrong.
        acknowledged = alice.acknowledged();
        VELKANI_WAIT_TRUE(alice.closed);
    }
    ASSERT_GE(acknowledged.size(), kAcknowledgedBeforeKill);

    // A new process on the same directory, so all it knows of the items comes from disk.
    test::RelayProgram restarted(dir.path());
    ASSERT_NE(restarted.port(), 0);
    LiveClient bob(restarted.port(), QStringLiteral("bob-tok"));
    VELKANI_WAIT_TRUE(bob.open());
    bob.join("queue:bob");
    // A set because std::includes needs both ranges sorted alike. It also lets each poll insert
    // the whole delivered list again without harm.
    std::set<std::string> stored;
    const auto allStored = [&] {
        for (const Json& item : bob.delivered())
            stored.insert(item.value("ciphertext", ""));
        return std::includes(stored.begin(), stored.end(), acknowledged.begin(), acknowledged.end());
    };
    VELKANI_WAIT_TRUE_FOR(allStored(), 20000);
}

} // namespace
} // namespace velkani
