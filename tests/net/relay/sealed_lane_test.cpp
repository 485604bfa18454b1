// The proof-of-work solver, the sealed lane, the sealed-first dispatch of
// the live channel and an item going from one account to another, all
// against the local relay.

#include "app/crypto/primitives/digest.h"
#include "app/net/relay/pow_solver.h"
#include "app/net/relay/velkani_http.h"
#include "relay/log_redaction.h"
#include "tests/net/net_fixture.h"
#include "tests/net/relay/relay_channel_fixture.h"
#include "tests/support/await.h"

using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// Exercises the path of a sealed message from proof of work to delivery, against a relay running
// in the test. The first tests call the solver directly, and PowFetch then has it fetch challenges
// over HTTP. LaneTest and DispatchTest build on RelayChannelFixture: they drive a SealedLane or a
// RelayChannel, move time with advance(), wait with until(), and compare recorded events with the
// frames the relay received. Those frames accumulate over a whole test, so expected counts include
// what earlier lanes or channels sent. Relay behaviour is switched through routes, pow and hooks,
// which must be set before the step they are meant to affect.
const QString kLane = QStringLiteral("/sealed/websocket");
const QString kLivePath = QStringLiteral("/socket/websocket");

// Hashes the characters without a terminating zero, so the tests can check a nonce independently
// of the solver.
std::array<std::uint8_t, 32> digestOf(const std::string& text)
{
    return sha256(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(PowSolve, nonce_is_the_first_candidate_with_enough_zero_bits)
{
    for (int bits : { 1, 4, 9 }) {
        SCOPED_TRACE(bits);
        const auto out = solvePowChallenge({ QStringLiteral("chal"), bits });
        ASSERT_TRUE(out);
        const quint64 nonce = out->nonce.toULongLong();
        // Candidates count up from 0, so finding nonce n takes n + 1 tries. The loop below hashes
        // all smaller candidates again to prove that none of them was skipped.
        EXPECT_EQ(out->tries, nonce + 1);
        EXPECT_GE(leadingZeroBits(digestOf("chal." + std::to_string(nonce))), bits);
        for (quint64 i = 0; i < nonce; ++i)
            ASSERT_LT(leadingZeroBits(digestOf("chal." + std::to_string(i))), bits) << i;
    }
    std::array<std::uint8_t, 32> d {};
    EXPECT_EQ(leadingZeroBits(d), 256);
    d[1] = 0x10;
    // Byte 0 gives 8 zero bits and 0x10 is 00010000 in binary, which adds 3, hence 11. The
    // all-zero digest above gives 32 * 8 = 256.
    EXPECT_EQ(leadingZeroBits(d), 11);
}

TEST(PowSolve, challenges_over_the_cap_or_past_the_try_bound_give_no_proof)
{
    EXPECT_FALSE(solvePowChallenge({ QStringLiteral("c"), 29 }));
    EXPECT_FALSE(solvePowChallenge({ QStringLiteral("c"), -1 }));
    // 24 bits need about 16.7 million tries on average, so a bound of 1000 gives up long before a
    // hit is likely. The next line sets both the try bound and the time limit to zero.
    EXPECT_FALSE(solvePowChallenge({ QStringLiteral("c"), 24, 1000 }));
    EXPECT_FALSE(solvePowChallenge({ QStringLiteral("c"), 24, 0, 0ms }));
}

class PowFetch : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerPowRoute(server, pow);
        port = server.listen(QHostAddress::LocalHost);
        ASSERT_NE(port, 0);
        // The hook is static and captures this fixture, so TearDown must clear it before logs is
        // destroyed. Entries are stored as the action, a space and the JSON, the form the tests
        // compare against.
        PowSolver::setLogHook([this](const QString& action, const Json& data) {
            logs.push_back(action.toStdString() + " " + data.dump());
        });
    }
    void TearDown() override { PowSolver::setLogHook(nullptr); }
    std::optional<Json> fetch()
    {
        return await(PowSolver::fetchAndSolve(
            QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(port)), VelkaniHttp::client()));
    }
    // Earlier hooks are cleared so that the newest answer applies. The hook ignores the request
    // path and owns copies of status and body, because it runs after this call has returned.
    void answer(int status, Json body)
    {
        server.clearHooks();
        server.addHook([status, body](const relay::RelayRequest&) -> std::optional<relay::HookAction> {
            return relay::HookAction::answer(relay::RelayResponse::json(status, body));
        });
    }
    relay::RelayServer server;
    relay::RelayPow pow { 10 };
    quint16 port = 0;
    std::vector<std::string> logs;
};

TEST_F(PowFetch, solution_carries_the_nonce_as_text_and_the_relay_accepts_it_once)
{
    const auto solution = fetch();
    ASSERT_TRUE(solution);
    const auto keys = std::vector<std::string> { "challenge", "sig", "nonce" };
    std::vector<std::string> got;
    // Comparing the collected keys as a vector checks their order as well as their presence.
    for (const auto& [k, v] : solution->items())
        got.push_back(k);
    EXPECT_EQ(got, keys);
    EXPECT_TRUE((*solution)["nonce"].is_string());
    EXPECT_TRUE(pow.verifyProof(*solution));
    EXPECT_FALSE(pow.verifyProof(*solution)) << "a proof is good once";
    Json forged = *solution;
    // The forged proof keeps the signature and nonce of the real one and changes just the
    // challenge text, with a time 100 seconds ahead so that it does not look stale.
    forged["challenge"] = "0." + std::to_string(QDateTime::currentMSecsSinceEpoch() + 100000) + ".aa";
    EXPECT_FALSE(pow.verifyProof(forged));
    ASSERT_EQ(logs.size(), 1u);
    // A match of rfind at position 0 means "starts with"; the rest of the entry is left open
    // because it is not fixed.
    EXPECT_EQ(logs[0].rfind("solved {\"bits\":10,", 0), 0u);
}

// The proof is solved correctly at the original time and the relay's clock then jumps by 120001
// ms, one millisecond over two minutes, so age is what remains to refuse it. The difficulty passed
// to the solver must match the 10 bits of pow.
TEST_F(PowFetch, expired_challenge_is_refused)
{
    qint64 now = 1000;
    pow.setNow([&now] { return now; });
    const Json challenge = pow.issue();
    const auto out = solvePowChallenge({ qstr(challenge["challenge"].get<std::string>()), 10 });
    ASSERT_TRUE(out);
    Json proof { { "challenge", challenge["challenge"] }, { "sig", challenge["sig"] }, { "nonce", out->nonce } };
    now += 120001;
    EXPECT_FALSE(pow.verifyProof(proof));
}

// Zero and missing bits both mean that no proof is wanted, while the text "8" is rejected rather
// than converted. The too-hard value is logged as 40.0 because it is written as a floating-point
// number.
TEST_F(PowFetch, no_proof_for_disabled_malformed_too_hard_or_refused_challenges)
{
    struct Row {
        const char* name;
        int status;
        Json body;
        std::string log;
    };
    const Row rows[] = {
        { "bits_zero", 200, Json { { "challenge", "c" }, { "bits", 0 }, { "sig", "s" } },
            R"(skip {"why":"disabled"})" },
        { "bits_absent", 200, Json { { "challenge", "c" }, { "sig", "s" } }, R"(skip {"why":"disabled"})" },
        { "bits_text", 200, Json { { "challenge", "c" }, { "bits", "8" }, { "sig", "s" } },
            R"(skip {"why":"bad_bits"})" },
        { "too_hard", 200, Json { { "challenge", "c" }, { "bits", 40 }, { "sig", "s" } },
            R"(skip {"why":"too_hard","bits":40.0})" },
        { "status_503", 503, Json::object(), R"(skip {"why":"http_503","try":1})" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        logs.clear();
        answer(row.status, row.body);
        EXPECT_FALSE(fetch());
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0], row.log);
    }
    // Clearing hooks leaves the request log alone, so five rows give five requests, one per row,
    // including the 503.
    EXPECT_EQ(server.logOf(QStringLiteral("http")).size(), 5u) << "no retry after a refusal";
}

class LaneTest : public RelayChannelFixture {
protected:
    // Recording starts before connect() so that no early event is missed. EXPECT_TRUE is used
    // because the ASSERT macros return void and cannot appear in a function that returns a value.
    std::unique_ptr<SealedLane> joinedLane()
    {
        auto lane = std::make_unique<SealedLane>(baseUrl());
        record(*lane);
        lane->connect();
        EXPECT_TRUE(until([&] { return lane->joined(); }));
        return lane;
    }
    // The ciphertext is the item's own number, so a test can tell from a frame which items were
    // sent and which were dropped.
    static std::vector<Json> items(int n, int from = 0)
    {
        std::vector<Json> out;
        for (int i = from; i < from + n; ++i)
            out.push_back(
                RelayChannel::messageItem(QStringLiteral("acct-b"), QString::number(i), QStringLiteral("msg"), {}));
        return out;
    }
};

TEST_F(LaneTest, lane_is_anonymous_and_joins_again_with_the_solved_proof)
{
    QStringList queries;
    server.addHook([&](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        if (r.path == kLane)
            queries.append(r.query.toString());
        // An empty result lets the relay handle the request normally; the hook merely observes it.
        return std::nullopt;
    });
    pow.setBits(8);
    auto lane = std::make_unique<SealedLane>(baseUrl());
    record(*lane);
    lane->connect();
    ASSERT_TRUE(until([&] { return lane->joined(); }));
    // One entry proves that the second join reuses the socket instead of opening another, and the
    // query holds the protocol version and nothing that names an account.
    EXPECT_EQ(queries, QStringList { QStringLiteral("vsn=2.0.0") });
    EXPECT_EQ(laneEvents, (QStringList { QStringLiteral("pow"), QStringLiteral("joined") }));
    const auto joins = framesInOf(kLane, "phx_join");
    ASSERT_EQ(joins.size(), 2u);
    EXPECT_EQ(joins[0][2], "sealed:lobby");
    // The first join goes out without a proof. The relay's demand for one triggers the "pow"
    // event, and the proof then travels in the payload, index 4 of the frame, of the second join.
    EXPECT_FALSE(joins[0][4].contains("pow"));
    EXPECT_EQ(joins[1][4].begin().key(), "pow");
    EXPECT_TRUE(joins[1][4]["pow"]["nonce"].is_string());
    lane->send(items(1)[0]);
    ASSERT_TRUE(until([&] { return framesInOf(kLane, "sealed:send").size() == 1; }));
    EXPECT_EQ(framesInOf(kLane, "sealed:send")[0][1], "2");
}

// The relay demands 8 bits, but the hook answers the challenge request with bits that are not a
// number, so no proof can be made. The lane must report the error and close, in that order, and
// then start over on a new socket.
TEST_F(LaneTest, unobtainable_proof_closes_and_reconnects_instead_of_staying_solving)
{
    pow.setBits(8);
    server.addHook([](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        if (r.path == u"/api/pow")
            return relay::HookAction::answer(
                relay::RelayResponse::json(200, Json { { "challenge", "c" }, { "bits", "x" }, { "sig", "s" } }));
        return std::nullopt;
    });
    auto lane = std::make_unique<SealedLane>(baseUrl());
    record(*lane);
    lane->connect();
    ASSERT_TRUE(until([&] { return laneEvents.contains(QStringLiteral("closed")); }));
    // Only the first three events are compared, since more may follow once the lane reconnects.
    EXPECT_EQ(laneEvents.mid(0, 3),
        (QStringList { QStringLiteral("pow"), QStringLiteral("error:pow unavailable"), QStringLiteral("closed") }));
    EXPECT_TRUE(lane->reconnectScheduled());
    // Reconnecting waits on the manual clock, so without this step the second open would not
    // happen.
    advance(1s);
    ASSERT_TRUE(until([&] { return opens(kLane) == 2 && laneEvents.count(QStringLiteral("pow")) == 2; }));
}

TEST_F(LaneTest, batches_follow_the_cap_and_a_full_buffer_drops_its_oldest)
{
    auto lane = joinedLane();
    // 1000 items split at the default cap into frames of 600 and 400.
    lane->sendBatch(items(1000));
    ASSERT_TRUE(until([&] { return framesInOf(kLane, "sealed:send_batch").size() == 2; }));
    auto batches = framesInOf(kLane, "sealed:send_batch");
    EXPECT_EQ(batches[0][4]["items"].size(), 600u);
    EXPECT_EQ(batches[1][4]["items"].size(), 400u);
    lane->dispose();

    // Set before the next lane joins, because the lane takes its cap from the join. 1000 items
    // then make four frames of 250, and the wait below expects 6 frames, counting the 2 from the
    // first lane.
    routes->laneCap = 250;
    auto capped = joinedLane();
    EXPECT_EQ(capped->batchCap(), 250);
    capped->sendBatch(items(1000));
    ASSERT_TRUE(until([&] { return framesInOf(kLane, "sealed:send_batch").size() == 6; }));
    batches = framesInOf(kLane, "sealed:send_batch");
    for (size_t i = 2; i < 6; ++i)
        EXPECT_EQ(batches[i][4]["items"].size(), 250u);
    capped->dispose();

    auto fresh = std::make_unique<SealedLane>(baseUrl());
    fresh->sendBatch(items(450)); // not joined: buffered, and the lane wakes
    // The buffer holds 400 items, so of 0 to 449 the oldest fifty go and 50 to 449 remain. After
    // the join they leave as single sends, not as batches.
    EXPECT_EQ(fresh->buffered(), 400u);
    ASSERT_TRUE(until([&] { return framesInOf(kLane, "sealed:send").size() == 400; }));
    const auto sends = framesInOf(kLane, "sealed:send");
    // The relay's log stores ciphertexts in redacted form, so the expected value has to pass
    // through the same function.
    EXPECT_EQ(sends.front()[4]["ciphertext"], relay::redacted("50"));
    EXPECT_EQ(sends.back()[4]["ciphertext"], relay::redacted("449"));
    // The two joined lanes delivered 1000 items each and the buffered one 400, so 2400 are pending
    // for the account over all its devices.
    ASSERT_TRUE(until([&] { return queue.pending(QStringLiteral("acct-b"), std::nullopt).size() == 400 + 2000; }));
    // The relay stores a send before its reply reaches the lane; settling
    // polls on the manual clock, so it is asked once the replies are in.
    ASSERT_TRUE(until([&] { return fresh->inFlight() == 0; }));
    EXPECT_TRUE(await(fresh->settled(1s)));
}

TEST_F(LaneTest, refused_and_replaced_frames_count_as_lost_and_settled_waits_for_every_reply)
{
    auto lane = joinedLane();
    routes->refuseLaneSends = QStringLiteral("rate_limited");
    lane->send(items(1)[0]);
    ASSERT_TRUE(until([&] { return laneEvents.contains(QStringLiteral("send_error:rate_limited")); }));
    EXPECT_EQ(lane->lost(), 1);
    EXPECT_EQ(lane->inFlight(), 0);

    routes->refuseLaneSends.reset();
    routes->answerLaneSends = false;
    lane->sendBatch(items(2));
    lane->send(items(1)[0]);
    // In-flight counts frames, not items: the batch of two and the single send make 2.
    ASSERT_TRUE(until([&] { return lane->inFlight() == 2; }));
    auto settling = lane->settled(200ms);
    // Six steps of 40 ms add up to 240 ms, past the 200 ms limit, while the relay withholds its
    // replies, so settled() must give up with false.
    for (int i = 0; i < 6; ++i)
        advance(40ms);
    EXPECT_FALSE(await(std::move(settling)));

    routes->answerLaneSends = true;
    // Closing the sockets turns both unanswered frames into losses: 1 refused earlier plus 2 gives
    // the 3 checked below. Replies are switched on again first so that the last send can settle.
    routes->closeSockets();
    ASSERT_TRUE(until([&] { return laneEvents.contains(QStringLiteral("closed")); }));
    advance(1s);
    ASSERT_TRUE(until([&] { return lane->joined(); }));
    EXPECT_EQ(lane->lost(), 3);
    lane->send(items(1)[0]);
    auto settled = lane->settled(5s);
    ASSERT_TRUE(until([&] { return lane->inFlight() == 0; }));
    // settled() polls on the manual clock, so even with nothing in flight it needs this step to
    // notice.
    advance(40ms);
    EXPECT_TRUE(await(std::move(settled)));
}

class DispatchTest : public RelayChannelFixture {
protected:
    // The capabilities arrive with the join reply, so the response must be in place before
    // connect().
    std::unique_ptr<RelayChannel> joinedChannel(Json response)
    {
        routes->joinResponse = std::move(response);
        auto c = channel();
        c->connect();
        EXPECT_TRUE(until([&] { return c->joined(); }));
        return c;
    }
    // The official account sits between two ordinary ones, so a dispatch that just keeps the first
    // or last item would be caught.
    static std::vector<Json> three()
    {
        std::vector<Json> out;
        for (const char* to : { "acct-b", "official", "acct-c" })
            out.push_back(
                RelayChannel::messageItem(QString::fromLatin1(to), QStringLiteral("ct"), QStringLiteral("msg"), {}));
        return out;
    }
};

// Comparing the dumped text fixes the key order as well as the values. Flags that are false and an
// unset cid or dev are left out entirely instead of being written as false or null.
TEST_F(DispatchTest, items_are_built_in_wire_key_order_with_optional_keys_only_when_set)
{
    MessageOptions all { QStringLiteral("c1"), QStringLiteral("d1"), true, true, true };
    EXPECT_EQ(RelayChannel::messageItem(QStringLiteral("b"), QStringLiteral("x"), QStringLiteral("call"), all).dump(),
        R"({"to":"b","ciphertext":"x","type":"seal","dev":"d1","wake":"call","ephemeral":true,"ring":true,"ring_end":true,"cid":"c1"})");
    MessageOptions none { QString(), std::nullopt, false, false, false };
    EXPECT_EQ(RelayChannel::messageItem(QStringLiteral("b"), QStringLiteral("x"), QStringLiteral("msg"), none).dump(),
        R"({"to":"b","ciphertext":"x","type":"seal","wake":"msg"})");
}

TEST_F(DispatchTest, classic_path_batches_by_capability_and_sealed_only_holds_all_but_the_official_account)
{
    struct Row {
        const char* name;
        Json response;
        size_t batches, singles;
        int held;
    };
    const Row rows[] = {
        { "batch_capable", Json { { "caps", { "send_batch" } } }, 1, 0, 0 },
        { "no_batch", Json { { "caps", Json::array() } }, 0, 3, 0 },
        { "sealed_only", Json { { "caps", { "send_batch" } }, { "sealed_only", true } }, 0, 1, 2 },
    };
    // Frames from earlier rows stay in the log, so each row is measured against these running
    // totals. For sealed_only the totals are 1 batch and 3 singles, and the wait ends at 1 + 3 + 0
    // + 1 = 5 frames.
    size_t batchesBefore = 0, singlesBefore = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto c = joinedChannel(row.response);
        c->setOfficialId(QStringLiteral("official"));
        int held = 0;
        c->setOnSealedOnlyDrop([&held](int n) { held += n; });
        c->sendBatch(three());
        c->typing(QStringLiteral("acct-b"), true);
        // Waits for the sum of both kinds, so that a wrong split shows up in the separate checks
        // below and not as a timeout.
        ASSERT_TRUE(until([&] {
            return framesInOf(kLivePath, "message:send_batch").size() + framesInOf(kLivePath, "message:send").size()
                == batchesBefore + singlesBefore + row.batches + row.singles;
        }));
        const auto batches = framesInOf(kLivePath, "message:send_batch");
        const auto singles = framesInOf(kLivePath, "message:send");
        EXPECT_EQ(batches.size() - batchesBefore, row.batches);
        EXPECT_EQ(singles.size() - singlesBefore, row.singles);
        if (row.batches) {
            EXPECT_EQ(batches.back()[4]["items"].size(), 3u);
        }
        // Of the three items only the one for the official account may leave the classic way; the
        // other two are reported to the drop callback as held.
        if (row.held) {
            EXPECT_EQ(singles.back()[4]["to"], "official");
        }
        EXPECT_EQ(held, row.held);
        batchesBefore = batches.size();
        singlesBefore = singles.size();
        c->dispose();
    }
    // Each of the three rows calls typing() once, so two frames mean that the sealed-only row sent
    // none.
    EXPECT_EQ(framesInOf(kLivePath, "typing").size(), 2u) << "no typing under sealed-only";
}

TEST_F(DispatchTest, sealable_items_go_to_the_lane_in_call_order_and_the_rest_the_classic_way)
{
    auto c = joinedChannel(Json { { "caps", { "send_batch" } } });
    c->setLane(std::make_unique<SealedLane>(baseUrl()));
    // Covers the three outcomes of sealing: an envelope, no value, and an exception. The
    // parameters are taken by value because the coroutine suspends and references to the caller's
    // strings might not outlive that.
    c->setSealFor([](QString to, QString ciphertext, std::optional<QString>) -> QCoro::Task<std::optional<QString>> {
        if (to == u"acct-c")
            throw std::runtime_error("no keys");
        if (to != u"acct-b")
            co_return std::nullopt;
        // The first seal is slow: the later dispatch must still leave after it.
        if (ciphertext == u"first")
            co_await delayFor(500ms);
        co_return QStringLiteral("sealed:") + ciphertext;
    });
    c->sendMessage(QStringLiteral("acct-b"), QStringLiteral("first"), QStringLiteral("msg"));
    // The batch is split by recipient: "second" can be sealed and takes the lane, while the failed
    // seal for acct-c must not lose the item but send it unsealed.
    c->sendBatch(
        { RelayChannel::messageItem(QStringLiteral("acct-b"), QStringLiteral("second"), QStringLiteral("msg"), {}),
            RelayChannel::messageItem(QStringLiteral("acct-c"), QStringLiteral("plain"), QStringLiteral("msg"), {}) });
    // Releases the first seal from its delay. The order checked below holds only if the second
    // dispatch waited for it.
    advance(500ms);
    ASSERT_TRUE(until([&] { return framesInOf(kLane, "sealed:send").size() == 2; }));
    const auto sealed = framesInOf(kLane, "sealed:send");
    EXPECT_EQ(sealed[0][4]["ciphertext"], relay::redacted("sealed:first"));
    EXPECT_EQ(sealed[1][4]["ciphertext"], relay::redacted("sealed:second"));
    // One item is left for the classic path, and it goes out as a plain send even though the
    // channel may batch.
    ASSERT_TRUE(until([&] { return framesInOf(kLivePath, "message:send").size() == 1; }));
    EXPECT_EQ(framesInOf(kLivePath, "message:send")[0][4]["ciphertext"], relay::redacted("plain"));
}

// Follows one message end to end: account a seals it and sends it over the anonymous lane, and
// account b receives it on its ordinary channel. Only b is recorded, so the awaited event must be
// its own.
TEST_F(DispatchTest, lane_send_from_one_account_reaches_the_other_as_message_without_sender)
{
    auto a = channel(QStringLiteral("acct-a"));
    a->setLane(std::make_unique<SealedLane>(baseUrl()));
    a->setSealFor([](QString, QString ciphertext, std::optional<QString>) -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral("envelope(") + ciphertext + u')';
    });
    auto b = channel(QStringLiteral("acct-b"));
    // Set before connect() so that b joins as the device the message is addressed to.
    b->deviceId = QStringLiteral("dev-b1");
    record(*b);
    a->connect();
    b->connect();
    ASSERT_TRUE(until([&] { return a->joined() && b->joined(); }));
    MessageOptions options;
    options.dev = QStringLiteral("dev-b1");
    a->sendMessage(QStringLiteral("acct-b"), QStringLiteral("hello"), QStringLiteral("msg"), options);
    ASSERT_TRUE(until([&] { return eventsOf(RelayEventType::message) == 1; }));
    const Json data = ofType(RelayEventType::message)[0].data;
    // The lane carries no account identity, so the delivered message cannot name its sender. The
    // ciphertext below is compared in the clear because it comes from b's event and not from the
    // relay's redacted log.
    EXPECT_FALSE(data.contains("from"));
    EXPECT_FALSE(data.contains("to"));
    EXPECT_EQ(data["ciphertext"], "envelope(hello)");
    EXPECT_EQ(data["dev"], "dev-b1");
    EXPECT_TRUE(framesInOf(kLivePath, "message:send").empty());
    // The relay holds the item until it has been delivered, so the queue for acct-b has to drain.
    ASSERT_TRUE(until([&] { return queue.pending(QStringLiteral("acct-b"), std::nullopt).empty(); }));
}

} // namespace
} // namespace velkani::test
