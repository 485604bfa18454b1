// Two sync links on loopback through the app's media engine: the channel,
// the signals between them, and a sealed session over the open channel.

#include "app/calls/gst/gst_media_engine.h"
#include "app/sync/rtc_sync_link.h"
#include "app/sync/sealed_transport.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"
#include "tests/sync/support/sync_device.h"
#include "tests/sync/support/turn_server.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace velkani;
using namespace velkani::test;

namespace {

// Everything one end produced, filled by the hooks from makeSide() and by startOpen(). Tests poll
// it from the event loop, so it must outlive each callback that holds a reference to it.
struct LinkSide {
    std::shared_ptr<RtcSyncLink> link;
    std::vector<Json> signalsSent;
    std::vector<std::pair<QString, Json>> events;
    // Engaged only when open() returned a channel. After a timeout or a failure it stays empty,
    // and timedOut or failure tells which it was.
    std::optional<std::shared_ptr<SyncTransport>> transport;
    std::optional<QString> failure;
    bool timedOut = false;
    // Set last by startOpen(), so once it is true the other outcome fields are final.
    bool done = false;
};

class RtcSyncLinkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Set before fromEnvironment() builds the settings, so that a value read there is already
        // the loopback address.
        qputenv("VELKANI_ICE_ADDRESSES", "127.0.0.1");
        try {
            s_engine = gst::makeGstMediaEngine(gst::GstEngineSettings::fromEnvironment());
        } catch (const std::exception& error) {
            // A throw here is kept as text, and SetUp() then skips or fails each test with that
            // reason. An empty s_missing therefore means the engine exists and makeSide() may
            // dereference it.
            s_missing = error.what();
        }
    }
    // Destroys the engine after the last test rather than during static destruction at process
    // exit.
    static void TearDownTestSuite() { s_engine.reset(); }

    void SetUp() override
    {
        if (!s_missing.empty())
            VELKANI_SKIP_OR_FAIL(s_missing);
    }

    // Transports close before their links are disposed, and the final drain runs calls still
    // queued by deliver() while the sides they came from exist. runSealedSession() empties
    // `transport`, so this close is skipped for sides whose channel went to a sealed transport.
    void TearDown() override
    {
        for (LinkSide* side : { &a, &b }) {
            if (side->transport)
                await((*side->transport)->close());
            if (side->link)
                await(side->link->dispose());
        }
        drainEvents();
    }

    // What goes from one side to the other: every signal by default; a
    // route may hold, change or drop it.
    std::function<std::vector<Json>(Json)> routeAtoB = [](Json signal) { return std::vector { signal }; };
    std::function<std::vector<Json>(Json)> routeBtoA = [](Json signal) { return std::vector { signal }; };

    // The hooks hold `side`, `peer` and `route` by reference. A route assigned after this call
    // still takes effect, because it is looked up for each signal.
    void makeSide(LinkSide& side, LinkSide& peer, std::function<std::vector<Json>(Json)>& route,
        std::function<QCoro::Task<Json>()> iceServers = {})
    {
        // Without a provider the link gets an empty server list, which leaves it to connect
        // without STUN or TURN.
        if (!iceServers)
            iceServers = []() -> QCoro::Task<Json> { co_return Json::array(); };
        side.link = RtcSyncLink::create(*s_engine,
            RtcSyncLinkHooks { std::move(iceServers),
                [&side](QString action, Json data) { side.events.emplace_back(action, data); },
                [&side, &peer, &route](Json signal) {
                    // Recorded before the route runs, so signalsSent shows what the link emitted
                    // even when the route drops or changes it.
                    side.signalsSent.push_back(signal);
                    for (Json& routed : route(signal))
                        deliver(peer, std::move(routed));
                } });
    }

    // Queues the signal so that the receiver handles it from the event loop and not inside the
    // sender's hook; queued calls run in the order they were posted. The link is copied at the
    // time of the call, so side.link must be set before a signal is sent to that side. The copy
    // also keeps the link alive until the call has run.
    static void deliver(LinkSide& side, Json signal)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [link = side.link, signal] {
                // The task is dropped on purpose: a QCoro task starts at once and runs on without
                // its handle.
                auto applying = link->onSignal(signal);
                Q_UNUSED(applying);
            },
            Qt::QueuedConnection);
    }

    static void startOpen(LinkSide& side, bool initiator)
    {
        // The lambda captures nothing and takes its inputs as parameters, because parameters are
        // kept in the coroutine frame while captures would vanish with the temporary lambda at the
        // first suspension. `side` is still a reference, so the fixture must outlive the open.
        auto opening = [](LinkSide& side, bool initiator) -> QCoro::Task<> {
            try {
                // A local owner keeps the link alive while open() is suspended.
                auto link = side.link;
                auto waiting = link->open(initiator);
                side.transport = co_await std::move(waiting);
            } catch (const SyncTimeout&) {
                side.timedOut = true;
            } catch (const SyncFailure& failure) {
                side.failure = failure.reason();
            }
            // Reached after success, SyncTimeout and SyncFailure alike. An exception of another
            // type skips it, and the waiting test then runs into its time limit.
            side.done = true;
        }(side, initiator);
        Q_UNUSED(opening);
    }

    // Both links are made before either opens, since deliver() needs the peer's link. B starts
    // first as the answering side, so it is already opening when A's offer comes.
    void connectBoth(std::function<QCoro::Task<Json>()> iceServers = {})
    {
        makeSide(a, b, routeAtoB, iceServers);
        makeSide(b, a, routeBtoA, iceServers);
        startOpen(b, false);
        startOpen(a, true);
        VELKANI_WAIT_TRUE(a.done && b.done);
        ASSERT_TRUE(a.transport) << a.failure.value_or(u"timed out"_s).toStdString();
        ASSERT_TRUE(b.transport) << b.failure.value_or(u"timed out"_s).toStdString();
    }

    // A sealed session over the two open channels; each side's count is
    // what the other imported.
    void runSealedSession(QByteArray deltaOfA)
    {
        // Both ends derive from the same key, session id and label; only the last argument
        // differs, true for A and false for B, which gives each its role.
        std::array<std::uint8_t, 32> syncKey {};
        syncKey.fill(0x5a);
        const QByteArray sid = "c2Vzc2lvbi1p"_ba;
        auto sealedA = std::make_shared<SealedTransport>(
            *a.transport, SyncKeys::derive(syncKey, sid, u"velkani-rtc-sync-v1"_s, true));
        auto sealedB = std::make_shared<SealedTransport>(
            *b.transport, SyncKeys::derive(syncKey, sid, u"velkani-rtc-sync-v1"_s, false));
        // Leaves the sealed transports as the holders of the channels, so TearDown() does not
        // close them a second time.
        a.transport.reset();
        b.transport.reset();
        SyncDevice deviceA;
        SyncDevice deviceB;
        deviceA.delta = deltaOfA;
        deviceB.delta = "from b"_ba;
        auto outcomeA = startRun(deviceA.session(sealedA));
        auto outcomeB = startRun(deviceB.session(sealedB));
        VELKANI_WAIT_TRUE(outcomeA->done && outcomeB->done);
        ASSERT_TRUE(outcomeA->result) << outcomeA->failure.value_or(QString()).toStdString();
        ASSERT_TRUE(outcomeB->result) << outcomeB->failure.value_or(QString()).toStdString();
        // The counts are compared crosswise: what A says it sent must equal what B says it
        // received, and the reverse.
        EXPECT_EQ(outcomeA->result->sent, outcomeB->result->received);
        EXPECT_EQ(outcomeB->result->sent, outcomeA->result->received);
        EXPECT_EQ(deviceB.importedBytes, *deviceA.delta);
        EXPECT_EQ(deviceA.importedBytes, *deviceB.delta);
    }

    // Picks the "s" value out of the sync_ice events and keeps their order, so a caller can check
    // that one state came after another.
    static std::vector<QString> iceStates(const LinkSide& side)
    {
        std::vector<QString> states;
        for (const auto& [action, data] : side.events) {
            if (action == u"sync_ice"_s)
                states.push_back(qstr(data["s"].get<std::string>()));
        }
        return states;
    }

    LinkSide a;
    LinkSide b;
    // One engine serves the whole suite; each test makes its own links on it.
    static std::unique_ptr<MediaEngine> s_engine;
    static std::string s_missing;
};

std::unique_ptr<MediaEngine> RtcSyncLinkTest::s_engine;
std::string RtcSyncLinkTest::s_missing;

TEST_F(RtcSyncLinkTest, a_sealed_session_runs_over_the_channel)
{
    connectBoth();
    for (LinkSide* side : { &a, &b }) {
        // The cast to a reference throws if the link handed out another kind of transport, which
        // fails the test.
        const auto& channel = dynamic_cast<RtcTransport&>(**side->transport).channel();
        EXPECT_EQ(channel.label(), u"velkani-sync"_s);
        EXPECT_EQ(channel.protocol(), u"velkani-sync"_s);
        // The engine numbers a channel that is not negotiated ahead by the
        // DTLS role; both ends see the same stream.
        EXPECT_GE(channel.id(), 0);
        EXPECT_EQ(channel.id(), dynamic_cast<RtcTransport&>(**(side == &a ? b : a).transport).channel().id());
        EXPECT_TRUE(channel.ordered());
        // "Connected" is searched for from "Checking" onwards, so the order is checked while other
        // states may lie between. Without "Checking" both expectations fail, since the second
        // search is then over an empty range.
        const auto states = iceStates(*side);
        const auto checking = std::find(states.begin(), states.end(), u"Checking"_s);
        EXPECT_NE(checking, states.end());
        EXPECT_NE(std::find(checking, states.end(), u"Connected"_s), states.end());
        // Only real candidates go across, never the end-of-candidates marker.
        for (const Json& signal : side->signalsSent) {
            if (signal["op"] == "ice") {
                EXPECT_FALSE(signal["c"]["candidate"].get<std::string>().empty());
            }
        }
    }
    // Counts signals by their op. Exactly one offer and one answer means the link came up without
    // negotiating again.
    const auto sent = [](const LinkSide& side, const char* op) {
        return std::count_if(
            side.signalsSent.begin(), side.signalsSent.end(), [op](const Json& signal) { return signal["op"] == op; });
    };
    EXPECT_EQ(sent(a, "offer"), 1);
    EXPECT_EQ(sent(b, "answer"), 1);

    runSealedSession(QByteArray(2'500'000, 'a'));
}

TEST_F(RtcSyncLinkTest, every_frame_sent_before_the_close_arrives)
{
    // A burst within the sessions' buffer bound, closed at once: the other
    // side's engine may still hold the last frames, not yet handed on, when
    // a close reaches it. B closes once it has them all, as a session does
    // once it has what it waits for.
    connectBoth();
    // 60 frames of 16,384 bytes make 983,040 bytes in flight at most.
    constexpr int kFrames = 60;
    int received = 0;
    bool ended = false;
    (*b.transport)
        ->frames()
        .listen(FrameListener { [&](SyncFrame) {
                                   if (++received == kFrames) {
                                       // B closes from inside its own frame handler, on the 60th
                                       // frame. If fewer arrive, only the end that A's close
                                       // brings can stop the wait, and the count then shows the
                                       // loss.
                                       auto closing = (*b.transport)->close();
                                       Q_UNUSED(closing);
                                   }
                               },
            [&](std::exception_ptr) { ended = true; }, [&] { ended = true; } });
    for (int frame = 0; frame < kFrames; ++frame)
        await((*a.transport)->sendBytes(QByteArray(16'384, char(frame))));
    await((*a.transport)->close());
    // An error sets `ended` as well, so the wait finishes either way and the count decides.
    VELKANI_WAIT_TRUE(ended);
    EXPECT_EQ(received, kFrames);
}

TEST_F(RtcSyncLinkTest, candidates_that_come_before_the_offer_wait_for_it)
{
    // B hears A's candidates first and the offer last, and A never hears
    // B's: the link connects only when B applies them after the offer.
    std::optional<Json> heldOffer;
    std::vector<Json> heldIce;
    bool released = false;
    // Nothing passes until the offer and at least one candidate are held. If A emits the offer and
    // then candidate 1, the second call returns candidate 1 followed by the offer; candidate 2
    // then passes straight through.
    routeAtoB = [&](Json signal) {
        if (released)
            return std::vector { signal };
        if (signal["op"] == "offer") {
            // An offer without "type" is taken as an offer.
            signal.erase("type");
            heldOffer = signal;
        } else {
            heldIce.push_back(signal);
        }
        if (!heldOffer || heldIce.empty())
            return std::vector<Json> {};
        released = true;
        std::vector<Json> out = heldIce;
        out.push_back(*heldOffer);
        return out;
    };
    // Drops B's candidates and puts a malformed one in front of each other signal, so the answer
    // must still be applied after it.
    routeBtoA = [](Json signal) {
        if (signal["op"] == "ice")
            return std::vector<Json> {};
        // A candidate whose "c" is not a map is ignored.
        return std::vector<Json> { Json { { "op", "ice" }, { "c", "not a map" } }, signal };
    };
    connectBoth();
}

TEST_F(RtcSyncLinkTest, a_signal_that_cannot_be_applied_fails_the_link)
{
    makeSide(b, a, routeBtoA);
    startOpen(b, false);
    // Only sdpMLineIndex is wrong, a string where an index belongs. Unlike a "c" that is not a
    // map, which the link ignores, this must end the open and report the op with an error text.
    deliver(b,
        Json { { "op", "ice" },
            { "c",
                { { "candidate", "candidate:1 1 UDP 1 127.0.0.1 9 typ host" }, { "sdpMid", "0" },
                    { "sdpMLineIndex", "x" } } } });
    VELKANI_WAIT_TRUE(b.done);
    EXPECT_EQ(b.failure, u"the other device could not connect"_s);
    ASSERT_FALSE(b.events.empty());
    EXPECT_EQ(b.events.back().first, u"sync_signal_fail"_s);
    EXPECT_EQ(b.events.back().second["op"], "ice");
    EXPECT_TRUE(b.events.back().second["err"].is_string());
}

TEST_F(RtcSyncLinkTest, dispose_while_the_ice_servers_come_cancels)
{
    // Holds the server list back, so that dispose() comes while open() is still waiting for it.
    OneShot<Settled> servers;
    makeSide(a, b, routeAtoB, [servers]() -> QCoro::Task<Json> {
        auto waiting = servers.wait();
        co_await waiting;
        co_return Json::array();
    });
    startOpen(a, true);
    await(a.link->dispose());
    // The list arrives after the dispose. The open must end as cancelled, and the late answer must
    // not lead to an offer, hence no signals.
    servers.complete(Settled {});
    VELKANI_WAIT_TRUE(a.done);
    EXPECT_EQ(a.failure, u"cancelled"_s);
    EXPECT_TRUE(a.signalsSent.empty());
}

TEST_F(RtcSyncLinkTest, a_channel_that_never_opens_times_out)
{
    // The limit is measured on this clock: at 59 seconds B must still be waiting and at 61 it must
    // have timed out, so the limit lies between them. Time may be moved only once a timer is
    // pending, or the advance would pass before the timer started.
    ManualClock clock;
    makeSide(b, a, routeBtoA);
    startOpen(b, false);
    // The peer connection is made on the engine's own time.
    VELKANI_WAIT_TRUE(clock.pending() > 0);
    clock.advance(std::chrono::seconds(59));
    // Gives a timeout that fired too early the chance to show before the check.
    drainEvents();
    EXPECT_FALSE(b.done);
    clock.advance(std::chrono::seconds(2));
    VELKANI_WAIT_TRUE(b.done);
    EXPECT_TRUE(b.timedOut);
}

} // namespace

TEST_F(RtcSyncLinkTest, the_relay_servers_from_the_provider_carry_a_session)
{
    TurnServer turn;
    if (!turn.start())
        VELKANI_SKIP_OR_FAIL(turn.why().toStdString());
    const Json servers
        = Json::array({ Json { { "urls", "turn:127.0.0.1:" + std::to_string(turn.port()) + "?transport=udp" },
            { "username", TurnServer::kUser }, { "credential", TurnServer::kPassword } } });
    // Only relayed candidates go across, so the channel runs through the
    // TURN server.
    const auto relayedOnly = [](Json signal) {
        // Offers and answers pass unchanged; a candidate passes only if its line contains " typ
        // relay".
        if (signal["op"] == "ice"
            && signal["c"]["candidate"].get<std::string>().find(" typ relay") == std::string::npos)
            return std::vector<Json> {};
        return std::vector { signal };
    };
    routeAtoB = relayedOnly;
    routeBtoA = relayedOnly;
    connectBoth([servers]() -> QCoro::Task<Json> { co_return servers; });
    runSealedSession(QByteArray(300'000, 'r'));
}
