// "receipt" and "typing" frames of the live channel go to the recipient's
// live sockets as events with the sender, are logged and never queued; sent
// items leave their ring flags for the control interface, and "ring:done"
// notices are recorded.

#include "relay/account_lookup.h"
#include "relay/item_queue.h"
#include "relay/live_routes.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"
#include "tests/support/wait.h"

#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>

namespace velkani {
namespace {

// One joined live socket with every frame it received.
struct LiveClient {
    QWebSocket ws;
    std::vector<Json> frames;

    // Indexes 3 and 4 are the event name and payload of the five-element frame [join ref, ref,
    // topic, event, payload]. Payloads come back in order of arrival with duplicates kept, so a
    // test can check both how many came and what they held.
    std::vector<Json> eventsNamed(const std::string& event) const
    {
        std::vector<Json> found;
        for (const Json& frame : frames)
            if (frame[3] == event)
                found.push_back(frame[4]);
        return found;
    }
};

// Fixture with an in-process relay. Members are destroyed in reverse order, so the server goes
// before the accounts, queue and pow its routes were registered with. Keep it declared after them.
class LiveEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        accounts.add(QStringLiteral("tok-a"), QStringLiteral("acct-a"));
        accounts.add(QStringLiteral("tok-b"), QStringLiteral("acct-b"));
        live = &relay::registerLiveRoutes(server, queue, accounts, pow);
        port = server.listen(QHostAddress::LocalHost);
        ASSERT_NE(port, 0);
    }

    // Returns once the join is answered. It waits for exactly one frame in total, so the account
    // should have nothing pending when it joins.
    std::unique_ptr<LiveClient> join(const char* token, const std::string& account)
    {
        auto client = std::make_unique<LiveClient>();
        LiveClient* c = client.get();
        // Connected before open() so no early frame is missed. The lambda holds the raw pointer
        // because the unique_ptr itself is moved to the caller, while the object it owns keeps its
        // address.
        QObject::connect(&c->ws, &QWebSocket::textMessageReceived,
            [c](const QString& text) { c->frames.push_back(Json::parse(text.toStdString())); });
        c->ws.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/socket/websocket?token=%2").arg(port).arg(qstr(token))));
        EXPECT_TRUE(test::waitUntil([&] { return c->ws.state() == QAbstractSocket::ConnectedState; }));
        c->ws.sendTextMessage(qstr(Json::array({ "1", "1", "queue:" + account, "phx_join", Json::object() }).dump()));
        EXPECT_TRUE(test::waitUntil([&] { return c->frames.size() == 1; }));
        return client;
    }
    // Takes the first growth of the sender's frames as the reply and checks the last frame for
    // "ok". Every send uses ref "2", so replies are not matched by ref: call it one at a time, and
    // only when no other event is due on the sender's socket.
    void send(LiveClient& from, const std::string& account, const std::string& event, const Json& payload)
    {
        const size_t before = from.frames.size();
        from.ws.sendTextMessage(qstr(Json::array({ "1", "2", "queue:" + account, event, payload }).dump()));
        ASSERT_TRUE(test::waitUntil([&] { return from.frames.size() > before; }));
        EXPECT_EQ(from.frames.back()[4]["status"], "ok");
    }

    relay::MemoryAccountLookup accounts;
    relay::MemoryItemQueue queue;
    relay::RelayPow pow { 0 };
    relay::RelayServer server;
    relay::LiveRoutes* live = nullptr;
    quint16 port = 0;
};

// Both of the recipient's sockets must get one copy of each event, with "to" gone and "from"
// filled in from the sender's account.
TEST_F(LiveEvents, receipts_and_typing_reach_the_recipient_s_live_sockets_with_the_sender_and_are_not_queued)
{
    auto a = join("tok-a", "acct-a");
    auto b1 = join("tok-b", "acct-b");
    auto b2 = join("tok-b", "acct-b");
    send(*a, "acct-a", "receipt", Json { { "to", "acct-b" }, { "id", "w1" }, { "kind", "read" } });
    send(*a, "acct-a", "typing", Json { { "to", "acct-b" }, { "state", "start" } });
    for (LiveClient* b : { b1.get(), b2.get() }) {
        // Typing was sent after the receipt on the same socket, so once it is here the receipt can
        // be checked without a wait of its own.
        ASSERT_TRUE(test::waitUntil([&] { return b->eventsNamed("typing").size() == 1; }));
        const std::vector<Json> receipts { Json { { "from", "acct-a" }, { "id", "w1" }, { "kind", "read" } } };
        const std::vector<Json> typing { Json { { "from", "acct-a" }, { "state", "start" } } };
        EXPECT_EQ(b->eventsNamed("receipt"), receipts);
        EXPECT_EQ(b->eventsNamed("typing"), typing);
    }
    // The sender sees only the replies, never its own event.
    EXPECT_TRUE(a->eventsNamed("receipt").empty());
    EXPECT_TRUE(queue.pending(QStringLiteral("acct-b"), std::nullopt).empty());
    // Counts incoming lines alone, because frames the relay sends out are logged too and the two
    // receipts delivered to acct-b carry the same word. One receipt was sent, so one line is
    // expected.
    size_t logged = 0;
    for (const Json& line : server.logOf(QStringLiteral("ws_frame")))
        if (line["dir"] == "in" && line.value("text", std::string()).find("\"receipt\"") != std::string::npos)
            ++logged;
    EXPECT_EQ(logged, 1u);
}

// The sender still gets "ok" when nobody is there to receive, since send() checks for it.
TEST_F(LiveEvents, a_receipt_for_an_offline_recipient_is_dropped_not_kept_for_its_next_join)
{
    auto a = join("tok-a", "acct-a");
    send(*a, "acct-a", "receipt", Json { { "to", "acct-b" }, { "id", "w1" }, { "kind", "delivered" } });
    EXPECT_TRUE(queue.pending(QStringLiteral("acct-b"), std::nullopt).empty());
    auto b = join("tok-b", "acct-b");
    // A frame sent after the join arrives, so anything earlier would have too.
    send(*a, "acct-a", "typing", Json { { "to", "acct-b" }, { "state", "stop" } });
    ASSERT_TRUE(test::waitUntil([&] { return b->eventsNamed("typing").size() == 1; }));
    EXPECT_TRUE(b->eventsNamed("receipt").empty());
}

// The expected envelopes carry the routing fields and the sender but no ciphertext. Ring fields
// appear only when the item had them, so the second envelope is just "to" and "from".
TEST_F(LiveEvents, sent_items_leave_their_ring_flags_and_a_ring_done_notice_is_recorded)
{
    auto a = join("tok-a", "acct-a");
    send(*a, "acct-a", "message:send",
        { { "to", "acct-b" }, { "ciphertext", "x" }, { "wake", "call" }, { "ring", true }, { "cid", "00aa" } });
    send(*a, "acct-a", "message:send", { { "to", "acct-b" }, { "ciphertext", "y" } });
    send(*a, "acct-a", "ring:done", { { "cid", "00aa" } });
    // Fatal on a wrong size, because the next checks index both envelopes.
    ASSERT_EQ(live->envelopes().size(), 2u);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(live->envelopes()[0],
        (Json { { "to", "acct-b" }, { "from", "acct-a" }, { "wake", "call" }, { "ring", true }, { "cid", "00aa" } }));
    EXPECT_EQ(live->envelopes()[1], (Json { { "to", "acct-b" }, { "from", "acct-a" } }));
    EXPECT_EQ(live->ringsDone(), std::deque<Json> { (Json { { "account", "acct-a" }, { "cid", "00aa" } }) });
}

} // namespace
} // namespace velkani
