// The live relay channel against the local relay's live routes: frames,
// join, heartbeat, connect guard, backoff, the outbound queue, inbound
// messages with acknowledgement after handling, and refusals; and against a
// hand-driven peer, a socket that takes no more frames.

#include "app/diag/build_identity.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_protocol.h"
#include "tests/net/net_fixture.h"
#include "tests/net/raw_websocket_peer.h"
#include "tests/net/relay/relay_channel_fixture.h"

using namespace std::chrono_literals;

namespace velkani::test {
namespace {

const QString kLive = QStringLiteral("/socket/websocket");

class RelayChannelTest : public RelayChannelFixture {
protected:
    // Connects and waits for the join (when the relay answers joins).
    void join(RelayChannel& c)
    {
        c.connect();
        // A fatal assertion in a helper returns only from the helper, so after a failed join the
        // calling test still runs on.
        ASSERT_TRUE(until([&] { return c.joined(); }));
    }
};

TEST_F(RelayChannelTest, first_frame_is_the_exact_join_with_optional_fields_only_when_set)
{
    struct Row {
        const char* name;
        std::optional<QString> device;
        bool presPrivate;
        std::string middle;
    };
    // The expected text is compared byte for byte, so key order matters too: the optional fields
    // must sit between `rail` and `proto`, with `device_id` before `pres`.
    const Row rows[] = {
        { "bare", std::nullopt, false, "" },
        { "device", QStringLiteral("dev-1"), false, R"("device_id":"dev-1",)" },
        { "device_and_private", QStringLiteral("dev-1"), true, R"("device_id":"dev-1","pres":"private",)" },
    };
    size_t seen = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto c = channel();
        c->deviceId = row.device;
        c->setPresPrivate(row.presPrivate);
        join(*c);
        const std::vector<Json> frames = framesIn(kLive);
        ASSERT_GT(frames.size(), seen);
        // The build and version come from the build identity.
        const std::string expected = R"(["1","1","queue:acct-a","phx_join",{"build":)"
            + std::to_string(kVelkaniBuildNumber) + R"(,"version":")" + versionWithBuild().toStdString()
            + R"(","platform":"linux","rail":"web",)" + row.middle + R"("proto":)" + RelayProtocol::joinPayload().dump()
            + "}]";
        // The server log grows across rows, so `seen` is the index of this row's first frame. With
        // one frame from the first row, the second row's join is `frames[1]`.
        EXPECT_EQ(frames[seen].dump(), expected);
        c->dispose();
        seen = frames.size();
    }
}

TEST_F(RelayChannelTest, silent_server_gives_heartbeat_timeout_8s_after_a_heartbeat)
{
    auto c = channel();
    record(*c);
    join(*c);
    routes->answerHeartbeats = false;
    // The heartbeat is due 30 s after the join: nothing at 29 s, one frame at 30 s. The reply
    // limit then runs 8 s from that frame, so 7999 ms is still quiet and one more millisecond ends
    // the socket.
    advance(29s);
    EXPECT_TRUE(framesInOf(kLive, "heartbeat").empty());
    advance(1s);
    ASSERT_TRUE(until([&] { return framesInOf(kLive, "heartbeat").size() == 1; }));
    const Json beat = framesInOf(kLive, "heartbeat")[0];
    EXPECT_EQ(beat.dump(), R"([null,"1","phoenix","heartbeat",{}])");
    advance(7999ms);
    EXPECT_EQ(eventsOf(RelayEventType::error), 0u);
    advance(1ms);
    // The wait is for `reconnecting` because the error and the end of the stream are expected to
    // have been reported by then, which lets the next checks read their counts directly.
    ASSERT_TRUE(until([&] { return eventsOf(RelayEventType::reconnecting) == 1; }));
    ASSERT_EQ(eventsOf(RelayEventType::error), 1u);
    EXPECT_EQ(*ofType(RelayEventType::error)[0].message, u"heartbeat timeout — zombie socket, forcing reconnect");
    EXPECT_EQ(eventsOf(RelayEventType::closed), 1u);
    EXPECT_FALSE(c->joined());
}

TEST_F(RelayChannelTest, answered_heartbeats_keep_the_socket)
{
    auto c = channel();
    record(*c);
    join(*c);
    for (int i = 1; i <= 3; ++i) {
        advance(30s);
        ASSERT_TRUE(until([&] { return framesInOf(kLive, "heartbeat").size() == size_t(i); }));
        QCoreApplication::processEvents();
        // The newest logged frame being outbound means the relay has answered this beat. Without
        // this wait the clock could move on while the reply was still unsent.
        ASSERT_TRUE(until([&] { return server.logOf(QStringLiteral("ws_frame")).back()["dir"] == "out"; }));
    }
    // Nine seconds pass the 8 s reply limit of the third beat but stay short of the next one at 30
    // s, so a limit left running after its answer would show up here as an error.
    advance(9s);
    EXPECT_EQ(eventsOf(RelayEventType::error), 0u);
    EXPECT_TRUE(c->joined());
}

TEST_F(RelayChannelTest, no_join_reply_gives_connect_guard_error_at_11s)
{
    routes->answerJoins = false;
    auto c = channel();
    record(*c);
    c->connect();
    // Waiting for the join frame proves that the socket opened and only the reply is lacking. The
    // manual clock stands still meanwhile, so the guard still has its full 11 s (10999 ms + 1 ms)
    // to run.
    ASSERT_TRUE(until([&] { return framesIn(kLive).size() == 1; }));
    advance(10999ms);
    EXPECT_EQ(eventsOf(RelayEventType::error), 0u);
    advance(1ms);
    ASSERT_TRUE(until([&] { return eventsOf(RelayEventType::reconnecting) == 1; }));
    EXPECT_EQ(*ofType(RelayEventType::error)[0].message, u"connect timeout — forcing reconnect");
    EXPECT_EQ(eventsOf(RelayEventType::closed), 1u);
}

TEST_F(RelayChannelTest, reconnect_waits_lie_in_each_attempts_range_and_reset_after_a_join)
{
    routes->answerJoins = false;
    auto c = channel();
    record(*c);
    c->connect();
    // Upper bounds in seconds for successive waits. The actual wait lies between half the step and
    // the whole of it: step 1 gives 500 to 1000 ms, step 12 gives 6000 to 12000 ms.
    const int steps[] = { 1, 2, 3, 5, 8, 12, 12 };
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i + 1);
        ASSERT_TRUE(until([&] { return framesInOf(kLive, "phx_join").size() == size_t(i + 1); }));
        // With joins unanswered, 11 s trips the connect guard, and that failure starts the next
        // wait.
        advance(11s);
        ASSERT_TRUE(until([&] { return eventsOf(RelayEventType::reconnecting) == size_t(i + 1); }));
        const Json data = ofType(RelayEventType::reconnecting)[size_t(i)].data;
        // The reported attempt stops at 6, so the seventh failure reports 6 again and reuses the
        // 12 s step.
        EXPECT_EQ(data["attempt"], std::min(i + 1, 6));
        EXPECT_EQ(data["in"], steps[i]);
        EXPECT_FALSE(data.contains("drain"));
        const int ms = data["ms"].get<int>();
        EXPECT_GE(ms, steps[i] * 500);
        EXPECT_LE(ms, steps[i] * 1000);
        // Answers must be on before the last wait runs out, so that the eighth join succeeds and
        // ends the series.
        if (i == 6)
            routes->answerJoins = true;
        advance(std::chrono::milliseconds(ms));
    }
    ASSERT_TRUE(until([&] { return c->joined(); }));
    EXPECT_EQ(c->attempt(), 0);
    routes->closeSockets();
    // Seven failures came before the join, so this closure is the eighth `reconnecting`. It
    // reports attempt 1 because the join set the counter back to 0.
    ASSERT_TRUE(until([&] { return eventsOf(RelayEventType::reconnecting) == 8; }));
    EXPECT_EQ(ofType(RelayEventType::reconnecting).back().data["attempt"], 1);
}

TEST_F(RelayChannelTest, drain_wait_replaces_the_next_wait_once)
{
    auto c = channel();
    record(*c);
    join(*c);
    routes->drain(4321);
    ASSERT_TRUE(until([&] { return eventsOf(RelayEventType::reconnecting) == 1; }));
    // The relay's 4321 ms takes the place of the computed wait, yet `in` and `attempt` keep their
    // ordinary first-attempt values, and `drain` marks the difference.
    EXPECT_EQ(ofType(RelayEventType::reconnecting)[0].data.dump(), R"({"in":1,"attempt":1,"ms":4321,"drain":true})");
    const size_t joinsBefore = framesInOf(kLive, "phx_join").size();
    // At 4320 ms only the original socket has been opened; the remaining millisecond brings the
    // second one.
    advance(4320ms);
    EXPECT_EQ(opens(kLive), 1u);
    advance(1ms);
    ASSERT_TRUE(until([&] { return framesInOf(kLive, "phx_join").size() == joinsBefore + 1 && c->joined(); }));
    // The next end of stream waits the ordinary way again.
    routes->answerJoins = false;
    routes->closeSockets();
    ASSERT_TRUE(until([&] { return eventsOf(RelayEventType::reconnecting) == 2; }));
    const Json second = ofType(RelayEventType::reconnecting)[1].data;
    EXPECT_FALSE(second.contains("drain"));
    // The join in between reset the attempts, so the ordinary first wait of at most 1000 ms
    // applies and the 4321 ms is not used again.
    EXPECT_LE(second["ms"].get<int>(), 1000);
}

TEST_F(RelayChannelTest, pending_queue_drops_the_oldest_of_201_and_sends_the_rest_in_order_after_join)
{
    const size_t mark = logMark();
    auto c = channel();
    for (int i = 0; i < 201; ++i)
        c->ack(QStringLiteral("id-") + QString::number(i));
    // The channel was not yet connected, so all 201 acknowledgements were queued. The queue holds
    // 200, and the last call pushed out `id-0`.
    EXPECT_EQ(c->pendingCount(), 200u);
    // The qualified name is needed because the fixture's own `eventsOf` member would otherwise
    // hide the free function that reads the log.
    const auto drops = velkani::test::eventsOf(QStringLiteral("relay"), mark);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].action, u"pending_drop");
    EXPECT_EQ(drops[0].data->dump(), R"({"cap":200,"kind":"message:ack"})");
    join(*c);
    ASSERT_TRUE(until([&] { return framesInOf(kLive, "message:ack").size() == 200; }));
    const auto acks = framesInOf(kLive, "message:ack");
    for (int i = 0; i < 200; ++i) {
        // The join used reference 1, so the queued frames start at 2. With `id-0` gone, `acks[0]`
        // is reference 2 with `id-1`, and `acks[199]` is reference 201 with `id-200`.
        EXPECT_EQ(acks[size_t(i)][1], std::to_string(i + 2));
        EXPECT_EQ(acks[size_t(i)][4]["id"], "id-" + std::to_string(i + 1));
    }
    EXPECT_EQ(framesIn(kLive)[0][3], "phx_join");
}

TEST_F(RelayChannelTest, message_for_another_device_is_neither_taken_nor_acknowledged)
{
    auto c = channel();
    c->deviceId = QStringLiteral("dev-1");
    record(*c);
    join(*c);
    queue.enqueue(QStringLiteral("acct-a"), QStringLiteral("dev-2"),
        Json { { "from", "x" }, { "dev", "dev-2" }, { "ciphertext", "c" } });
    const auto mine = queue.enqueue(QStringLiteral("acct-a"), QStringLiteral("dev-1"),
        Json { { "from", "x" }, { "dev", "dev-1" }, { "ciphertext", "c1" } });
    // The relay would never send another device's item here; push one as if it did.
    routes->push(
        QStringLiteral("acct-a"), QStringLiteral("message:new"), Json { { "id", "other" }, { "dev", "dev-2" } });
    ASSERT_TRUE(
        until([&] { return eventsOf(RelayEventType::message) == 1 && framesInOf(kLive, "message:ack").size() == 1; }));
    // One more turn of the event loop gives a wrong second acknowledgement a chance to arrive
    // before the count is taken.
    QCoreApplication::processEvents();
    EXPECT_EQ(ofType(RelayEventType::message)[0].data["id"], mine.id.toStdString());
    const auto acks = framesInOf(kLive, "message:ack");
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0][4]["id"], mine.id.toStdString());
    ASSERT_TRUE(until([&] { return queue.pending(QStringLiteral("acct-a"), QStringLiteral("dev-1")).empty(); }));
    // Asking without a device also counts items addressed to one, so the single item left is the
    // one for `dev-2`.
    EXPECT_EQ(queue.pending(QStringLiteral("acct-a"), std::nullopt).size(), 1u);
}

TEST_F(RelayChannelTest, ack_follows_handling_and_a_failed_or_missing_handler_leaves_the_item_at_the_relay)
{
    auto c = channel();
    std::vector<std::string> order;
    std::shared_ptr<DeliveryAck> deferred;
    enum class Mode { store, fail, defer } mode = Mode::store;
    // The listener reads `mode` by reference, so changing it between deliveries changes how the
    // next message is handled: return normally, throw, or keep the acknowledgement for later.
    auto sub = c->events().listen([&](const RelayEvent& e) {
        if (e.type != RelayEventType::message)
            return;
        ASSERT_TRUE(e.ack);
        // Nothing is confirmed while the listener runs; a normal return without `defer` is what
        // releases the acknowledgement.
        EXPECT_FALSE(e.ack->confirmed());
        order.push_back("handled:" + e.data["ciphertext"].get<std::string>());
        if (mode == Mode::fail)
            throw std::runtime_error("store failed");
        if (mode == Mode::defer) {
            // After `defer`, returning no longer acknowledges the item. The shared pointer must
            // outlive the listener so that the test can confirm later.
            e.ack->defer();
            deferred = e.ack;
        }
    });
    join(*c);
    queue.enqueue(QStringLiteral("acct-a"), std::nullopt, Json { { "ciphertext", "one" } });
    ASSERT_TRUE(until([&] { return queue.pending(QStringLiteral("acct-a"), std::nullopt).empty(); }));
    EXPECT_EQ(order, std::vector<std::string> { "handled:one" });

    mode = Mode::fail;
    const size_t mark = logMark();
    queue.enqueue(QStringLiteral("acct-a"), std::nullopt, Json { { "ciphertext", "two" } });
    ASSERT_TRUE(until([&] { return order.size() == 2; }));
    // An absent frame offers no condition to wait for, so a fixed number of event loop turns gives
    // a wrong acknowledgement time to appear.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    // The one frame counted is the acknowledgement of item `one`; item `two` stays pending at the
    // relay.
    EXPECT_EQ(framesInOf(kLive, "message:ack").size(), 1u);
    EXPECT_EQ(queue.pending(QStringLiteral("acct-a"), std::nullopt).size(), 1u);
    // The failure is logged by its type alone: a foreign exception's text may quote anything.
    EXPECT_EQ(loggedData(QStringLiteral("relay"), u"listener_fail", mark),
        std::vector<std::string> { R"({"err":"runtime_error"})" });

    mode = Mode::defer;
    // Item `two` is removed directly in the queue, without the channel, so a later empty queue can
    // only mean that `three` was acknowledged.
    queue.acknowledge(QStringLiteral("acct-a"), queue.pending(QStringLiteral("acct-a"), std::nullopt)[0].id);
    queue.enqueue(QStringLiteral("acct-a"), std::nullopt, Json { { "ciphertext", "three" } });
    ASSERT_TRUE(until([&] { return deferred != nullptr; }));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(framesInOf(kLive, "message:ack").size(), 1u);
    deferred->confirm();
    // The second confirmation must have no effect: the total goes from one acknowledgement frame
    // to two, not three.
    deferred->confirm();
    ASSERT_TRUE(until([&] { return queue.pending(QStringLiteral("acct-a"), std::nullopt).empty(); }));
    EXPECT_EQ(framesInOf(kLive, "message:ack").size(), 2u);

    // Nobody listening: nothing stored it, so nothing is acknowledged.
    sub.reset();
    queue.enqueue(QStringLiteral("acct-a"), std::nullopt, Json { { "ciphertext", "four" } });
    ASSERT_TRUE(until([&] { return server.logOf(QStringLiteral("ws_frame")).back()["dir"] == "out"; }));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(queue.pending(QStringLiteral("acct-a"), std::nullopt).size(), 1u);
}

TEST_F(RelayChannelTest, unacknowledged_item_is_delivered_again_after_a_reconnect)
{
    auto c = channel();
    std::shared_ptr<DeliveryAck> held;
    int seen = 0;
    auto sub = c->events().listen([&](const RelayEvent& e) {
        if (e.type == RelayEventType::message) {
            ++seen;
            // Deferred and never confirmed, the item stays pending at the relay when this channel
            // is disposed.
            e.ack->defer(); // "crashed" before storing
            held = e.ack;
        }
    });
    join(*c);
    queue.enqueue(QStringLiteral("acct-a"), std::nullopt, Json { { "ciphertext", "keep" } });
    ASSERT_TRUE(until([&] { return seen == 1; }));
    c->dispose();
    auto again = channel();
    auto sub2 = again->events().listen([&](const RelayEvent& e) {
        if (e.type == RelayEventType::message)
            ++seen;
    });
    join(*again);
    // The second listener returns without deferring, so the redelivered item is acknowledged by
    // itself. The shared counter reaches 2, one delivery on each channel.
    ASSERT_TRUE(until([&] { return seen == 2 && queue.pending(QStringLiteral("acct-a"), std::nullopt).empty(); }));
}

TEST_F(RelayChannelTest, join_refusals_stop_the_channel_with_their_events)
{
    struct Row {
        const char* reason;
        RelayEventType type;
        std::string data;
    };
    // Each reason decides both the event and how much of the reply it carries: the two upgrade
    // reasons drop `until`, `app_expired` keeps only `until`, and the held reasons keep the reason
    // as well.
    const Row rows[] = {
        { "upgrade_required", RelayEventType::upgradeRequired, "{}" },
        { "protocol_too_old", RelayEventType::upgradeRequired, "{}" },
        { "app_expired", RelayEventType::appExpired, R"({"until":"2027-01-01"})" },
        { "lost_pending", RelayEventType::held, R"({"reason":"lost_pending","until":"2027-01-01"})" },
        { "device_blocked", RelayEventType::held, R"({"reason":"device_blocked","until":"2027-01-01"})" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        // The event list is shared by all rows, so it is emptied before each one to make the
        // counts below start at zero.
        events.clear();
        routes->joinRefusal = Json { { "reason", row.reason }, { "until", "2027-01-01" } };
        auto c = channel();
        record(*c);
        c->connect();
        ASSERT_TRUE(until([&] { return c->stopped(); }));
        ASSERT_TRUE(until([&] { return eventsOf(row.type) == 1; }));
        EXPECT_EQ(ofType(row.type)[0].data.dump(), row.data);
        routes->closeSockets(); // the relay then ends the stream
        ASSERT_TRUE(until([&] { return eventsOf(RelayEventType::closed) == 1; }));
        // Twenty seconds is well beyond the longest first wait of 1 s and the 11 s connect guard,
        // so a channel that had not really stopped would have scheduled a reconnect by now.
        advance(20s);
        EXPECT_EQ(eventsOf(RelayEventType::reconnecting), 0u);
    }
    // Other reasons are not refusals.
    events.clear();
    routes->joinRefusal = Json { { "reason", "busy" } };
    auto c = channel();
    c->connect();
    // The five refused rows left one join frame each in the log, so the sixth is the join answered
    // with `busy`.
    ASSERT_TRUE(until([&] { return framesInOf(kLive, "phx_join").size() == 6; }));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(c->stopped());
}

TEST_F(RelayChannelTest, join_reply_values_are_learned_by_their_rules)
{
    struct Row {
        const char* name;
        Json response;
        std::optional<qint64> mediaBytes;
        std::optional<QString> echoPublic;
        bool echoOpen;
        std::optional<QString> echoOrigin;
        bool sealedOnly;
    };
    // Values count only in the right type and range. A fractional `media_bytes` is cut to 1048576,
    // while 0 and the string "9" give no limit. The string "true" and the number 1 do not count as
    // true, and an `http` origin is ignored. `echoes` without `public` reads as `off`; with no
    // `echoes` at all the value stays unset.
    const Row rows[] = {
        { "full",
            Json { { "caps", { "send_batch", "x" } }, { "sealed_only", true },
                { "limits", { { "media_bytes", 1048576.7 } } },
                { "echoes", { { "public", "on" }, { "open", true }, { "origin", "https://e.example" } } } },
            1048576, QStringLiteral("on"), true, QStringLiteral("https://e.example"), true },
        { "empty_echoes",
            Json { { "echoes", Json::object() }, { "sealed_only", "true" }, { "limits", { { "media_bytes", 0 } } } },
            std::nullopt, QStringLiteral("off"), false, std::nullopt, false },
        { "plain_origin",
            Json { { "echoes", { { "origin", "http://e.example" }, { "open", 1 } } },
                { "limits", { { "media_bytes", "9" } } } },
            std::nullopt, QStringLiteral("off"), false, std::nullopt, false },
        { "no_response", Json(nullptr), std::nullopt, std::nullopt, false, std::nullopt, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        routes->joinResponse = row.response;
        auto c = channel();
        join(*c);
        EXPECT_EQ(c->mediaBytes(), row.mediaBytes);
        EXPECT_EQ(c->echoPublic(), row.echoPublic);
        EXPECT_EQ(c->echoOpen(), row.echoOpen);
        EXPECT_EQ(c->echoOrigin(), row.echoOrigin);
        EXPECT_EQ(c->sealedOnly(), row.sealedOnly);
        c->dispose();
    }
}

TEST_F(RelayChannelTest, unreadable_and_binary_frames_become_parse_errors_and_presence_lists_split)
{
    auto c = channel();
    record(*c);
    join(*c);
    // The bare number among the entries must not cost its neighbours: `p1`, `p2` and the later
    // `p3` still give three presence events.
    routes->push(QStringLiteral("acct-a"), QStringLiteral("presence:states"),
        Json { { "states",
            Json::array({ Json { { "account_id", "p1" } }, Json { { "account_id", "p2" } }, 3,
                Json { { "account_id", "p3" } } }) } });
    routes->push(QStringLiteral("acct-a"), QStringLiteral("typing"), Json("not a map"));
    routes->push(QStringLiteral("acct-a"), QStringLiteral("message:new"), Json { { "id", 42 } });
    ASSERT_TRUE(until([&] { return eventsOf(RelayEventType::error) == 2; }));
    EXPECT_EQ(eventsOf(RelayEventType::presence), 3u);
    EXPECT_EQ(eventsOf(RelayEventType::message), 1u);
    for (const RelayEvent& e : ofType(RelayEventType::error))
        EXPECT_TRUE(e.message->startsWith(u"parse: "));
    // The message with the numeric id still reached the listeners as an event, but without a
    // usable string id no acknowledgement goes out.
    EXPECT_TRUE(framesInOf(kLive, "message:ack").empty());
    EXPECT_EQ(toString(RelayEventType::securityNotice), u"RelayEventType.securityNotice");
}

TEST_F(RelayChannelTest, ensure_connected_on_a_joined_channel_sends_one_heartbeat_and_disposed_channel_stays_silent)
{
    auto c = channel();
    record(*c);
    join(*c);
    c->ensureConnected();
    // The clock has not moved, so this beat comes from `ensureConnected` itself and not from the
    // 30 s timer. The socket count of 1 shows that the joined socket was kept.
    ASSERT_TRUE(until([&] { return framesInOf(kLive, "heartbeat").size() == 1; }));
    EXPECT_EQ(opens(kLive), 1u);
    c->dispose();
    const size_t before = events.size();
    // A minute covers two heartbeat intervals, so a timer that survived `dispose` would add frames
    // or events here.
    advance(60s);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(events.size(), before);
    EXPECT_EQ(framesInOf(kLive, "heartbeat").size(), 1u);
}

TEST_F(RelayChannelTest, unencodable_frame_logs_the_readable_error_type_and_no_foreign_text)
{
    auto c = channel();
    join(*c);
    const size_t mark = logMark();
    // Not UTF-8: the encoder throws, and its text would quote the bytes.
    c->sendBatch({ Json { { "to", "acct-b" }, { "ciphertext", "\xff secret" } } });
    const auto lines = velkani::test::eventsOf(QStringLiteral("relay"), mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].action, u"sink_fail");
    // The log entry names the kind of frame and the exception's type only; the word `secret` from
    // the payload must not turn up in it.
    EXPECT_EQ(lines[0].data->dump(), R"({"kind":"message:send","err":"type_error"})");
}

// A channel joined over a peer that then makes the client start its closing
// handshake and never answers it: the socket is still there, but nothing can
// be sent on it any more.
class ClosingSocketTest : public RelayChannelFixture {
protected:
    // `lastWords`: frames the peer sends after the join reply, before the violation.
    std::unique_ptr<RelayChannel> closingChannel(const std::vector<QByteArray>& lastWords = {})
    {
        // The URL names the peer's port, since `baseUrl` would lead to the relay. The checks below
        // are non-fatal because a function that returns a value cannot use the fatal ones.
        auto c
            = std::make_unique<RelayChannel>(QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(peer.port())),
                QStringLiteral("acct-a"), QStringLiteral("tok"));
        record(*c);
        c->connect();
        EXPECT_TRUE(until([&] { return peer.framesIn().size() == 1; })); // the join
        // The reply repeats the join's own references, both 1, which is how the channel can match
        // it to its request.
        peer.sendText(R"(["1","1","queue:acct-a","phx_reply",{"status":"ok","response":{}}])");
        EXPECT_TRUE(until([&] { return c->joined(); }));
        // These frames have to go out before the invalid one, because a client that fails the
        // connection stops processing what follows.
        for (const QByteArray& frame : lastWords)
            peer.sendText(frame);
        peer.sendRaw(RawWebSocketPeer::invalidFrame());
        // Frame one was the join and frame two is the close. From here the client is waiting for a
        // closing answer that the peer never gives.
        EXPECT_TRUE(until([&] { return peer.framesIn().size() == 2; }));
        EXPECT_EQ(peer.framesIn().back().opcode, 0x8); // the client's close
        // Events from the setup are dropped so that `expectSocketFailed` can expect exactly one of
        // each kind.
        events.clear();
        return c;
    }

    // The failure path of a socket: an error, the end of the stream, a reconnect.
    void expectSocketFailed(const RelayChannel& c)
    {
        ASSERT_TRUE(until([&] { return eventsOf(RelayEventType::reconnecting) == 1; }));
        ASSERT_EQ(eventsOf(RelayEventType::error), 1u);
        EXPECT_EQ(*ofType(RelayEventType::error)[0].message, u"send failed");
        EXPECT_EQ(eventsOf(RelayEventType::closed), 1u);
        // The failed socket has to be let go, not merely marked as not joined, or the reconnect
        // could not start with a new one.
        EXPECT_FALSE(c.joined());
        EXPECT_FALSE(c.hasSocket());
    }

    std::vector<std::string> sendFailures(size_t mark) const
    {
        return loggedData(QStringLiteral("relay"), u"send_fail", mark);
    }

    RawWebSocketPeer peer;
};

TEST_F(ClosingSocketTest, failed_send_fails_the_socket_and_is_logged)
{
    auto c = closingChannel();
    const size_t mark = logMark();
    // The channel still counts itself as joined, so this goes straight to the socket instead of
    // into the pending queue, and the refusal shows only at the send.
    c->ack(QStringLiteral("item-1"));
    expectSocketFailed(*c);
    EXPECT_EQ(sendFailures(mark), std::vector<std::string> { R"({"kind":"message:ack","path":"/socket/websocket"})" });
}

TEST_F(ClosingSocketTest, frame_the_socket_refused_is_sent_after_the_next_join)
{
    auto c = closingChannel();
    c->ack(QStringLiteral("item-1"));
    expectSocketFailed(*c);
    // The refused frame is back in the pending queue, so a failed send does not lose the
    // acknowledgement.
    EXPECT_EQ(c->pendingCount(), 1u);
    advance(1s); // the longest first reconnect wait
    // The peer counts frames over both connections: first join, close, second join. The
    // acknowledgement that follows the reply is therefore the fourth.
    ASSERT_TRUE(until([&] { return peer.upgraded() == 2 && peer.framesIn().size() == 3; })); // the second join
    // References start again at 1 on the new socket, so the same reply text fits the second join.
    peer.sendText(R"(["1","1","queue:acct-a","phx_reply",{"status":"ok","response":{}}])");
    ASSERT_TRUE(until([&] { return peer.framesIn().size() == 4; }));
    const RawWebSocketPeer::Frame& resent = peer.framesIn().back();
    EXPECT_EQ(resent.connection, 2);
    const Json frame = Json::parse(resent.payload.toStdString());
    EXPECT_EQ(frame[3], "message:ack");
    EXPECT_EQ(frame[4]["id"], "item-1");
    EXPECT_EQ(c->pendingCount(), 0u);
}

TEST_F(ClosingSocketTest, failed_heartbeat_fails_the_socket_at_once_and_leaves_no_reply_timeout)
{
    // The relay asked for a 20 s wait, so the reconnect comes after the 8 s reply limit.
    auto c = closingChannel({ R"([null,null,"phoenix","drain",{"reconnect_in_ms":20000}])" });
    const size_t mark = logMark();
    // At 30 s the heartbeat is due and its send fails at once, without waiting for the 8 s reply
    // limit.
    advance(30s);
    expectSocketFailed(*c);
    EXPECT_EQ(ofType(RelayEventType::reconnecting)[0].data["ms"], 20000);
    EXPECT_EQ(sendFailures(mark), std::vector<std::string> { R"({"kind":"heartbeat","path":"/socket/websocket"})" });
    // If the failed beat had left its reply limit running, it would expire now, 8 s later, and add
    // a second error. An ordinary first wait of at most 1 s would already have brought a new
    // socket by this point.
    advance(8s);
    QCoreApplication::processEvents();
    EXPECT_EQ(eventsOf(RelayEventType::error), 1u) << "a reply limit outlived its socket";
    // Together with the 8 s before, this completes the 20 s the relay asked for, and the second
    // connection opens.
    advance(12s);
    ASSERT_TRUE(until([&] { return peer.upgraded() == 2 && c->hasSocket(); }));
}

} // namespace
} // namespace velkani::test
