// The sealed transport over an in-memory pair: what passes, what ends it,
// and an independent opener of a captured session stream.

#include "app/crypto/primitives/bytes.h"
#include "app/sync/sealed_transport.h"
#include "tests/support/await.h"
#include "tests/support/python_oracle.h"
#include "tests/support/wait.h"
#include "tests/sync/support/memory_pair.h"
#include "tests/sync/support/received.h"
#include "tests/sync/support/sync_device.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace velkani;
using namespace velkani::test;

namespace {

// The label and session id go into the key derivation at both ends and into the Python oracle's
// input, so all three must use the same values.
const QString kLabel = u"velkani-rtc-sync-v1"_s;
const QByteArray kSessionId = "Q2x1ZS1zaWQx"_ba;

// Makes a key of 32 consecutive byte values starting at `fill`: 'k' is 107, so its key runs from
// 107 to 138. Another letter gives a different key, which stands for another phrase.
std::array<std::uint8_t, 32> syncKeyOf(char fill)
{
    std::array<std::uint8_t, 32> key {};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = std::uint8_t(fill + i);
    return key;
}

// Keeps the inner ends beside the sealed ones so that a test can alter or read the sealed bytes.
// The inner ends refer to each other only weakly, so an owner has to hold both.
struct SealedPair {
    std::shared_ptr<MemoryEnd> innerA;
    std::shared_ptr<MemoryEnd> innerB;
    std::shared_ptr<SealedTransport> a;
    std::shared_ptr<SealedTransport> b;
};

// A listens, B joins; B's keys come from `joinerKey`.
SealedPair sealedPair(char joinerKey = 'k')
{
    // The final argument of derive() is true for the listening side and false for the joining
    // side; the two must differ for the ends to understand each other.
    auto [innerA, innerB] = memoryPair();
    auto a = std::make_shared<SealedTransport>(innerA, SyncKeys::derive(syncKeyOf('k'), kSessionId, kLabel, true));
    auto b
        = std::make_shared<SealedTransport>(innerB, SyncKeys::derive(syncKeyOf(joinerKey), kSessionId, kLabel, false));
    return { innerA, innerB, a, b };
}

std::vector<SyncFrame> texts(std::initializer_list<const char*> items)
{
    std::vector<SyncFrame> frames;
    for (const char* item : items)
        frames.emplace_back(QString::fromUtf8(item));
    return frames;
}

// One way to disturb A's sealed frames. `onTheWay` gets the frame's index and returns what B
// receives instead; `delivered` and `failure` are what B's listener must have seen by the end.
struct FaultCase {
    const char* name;
    std::function<std::vector<SyncFrame>(int, SyncFrame)> onTheWay;
    char joinerKey;
    std::vector<SyncFrame> delivered;
    QString failure;
};

TEST(SealedTransport, a_frame_that_does_not_follow_ends_the_stream)
{
    const QString outOfOrder = u"a frame out of order"_s;
    const auto asSent = [](int, SyncFrame frame) { return std::vector { frame }; };
    // Filled by the replay case at index 0 and used again at index 2. B then sees zero, one and
    // zero again, so two texts are delivered before the stream fails.
    std::optional<SyncFrame> first;
    const std::vector<FaultCase> cases {
        { "replayed",
            [&first](int index, SyncFrame frame) {
                if (index == 0)
                    first = frame;
                if (index == 2)
                    return std::vector { *first, frame };
                return std::vector { frame };
            },
            'k', texts({ "zero", "one" }), outOfOrder },
        { "repeated_at_once",
            [](int index, SyncFrame frame) {
                // B opens the first copy of frame 1 and must refuse the second, although nothing
                // came between them.
                return index == 1 ? std::vector { frame, frame } : std::vector { frame };
            },
            'k', texts({ "zero", "one" }), outOfOrder },
        { "dropped",
            [](int index, SyncFrame frame) { return index == 1 ? std::vector<SyncFrame> {} : std::vector { frame }; },
            'k', texts({ "zero" }), outOfOrder },
        { "sealed_under_another_phrase", asSent, 'x', {},
            u"the other device is not this identity, or the code was wrong"_s },
        { "a_text_frame_inside", [](int, SyncFrame) { return std::vector<SyncFrame> { u"plain"_s }; }, 'k', {},
            u"a bad frame"_s },
        { "one_byte_under_the_smallest", [](int, SyncFrame) { return std::vector<SyncFrame> { QByteArray(28, 0) }; },
            'k', {}, u"a bad frame"_s },
    };
    for (const FaultCase& row : cases) {
        SCOPED_TRACE(row.name);
        SealedPair pair = sealedPair(row.joinerKey);
        // The change works on sealed bytes below A's transport, so A itself sends as usual and
        // only B can notice.
        pair.innerA->onTheWay = row.onTheWay;
        auto received = listenTo(*pair.b);
        for (const char* text : { "zero", "one", "two", "three" })
            await(pair.a->sendText(QString::fromUtf8(text)));
        // Waits for the end of the stream and not for a number of frames, since each case delivers
        // a different number.
        VELKANI_WAIT_TRUE(received->ended);
        EXPECT_EQ(received->frames, row.delivered);
        EXPECT_EQ(received->failure, row.failure);
        // Nothing more is delivered and nothing more goes out.
        await(pair.a->sendText(u"late"_s));
        drainEvents();
        EXPECT_EQ(received->frames, row.delivered);
        // A failure on the receiving side also ends B's sending side: the transport does not stay
        // half open.
        EXPECT_THROW(await(pair.b->sendText(u"after the end"_s)), SyncFailure);
    }
}

TEST(SealedTransport, frames_pass_whole_and_in_order)
{
    SealedPair pair = sealedPair();
    // Empty text and empty bytes are the hard pair: both have no payload, so only the kind byte
    // tells them apart after opening.
    await(pair.a->sendText(QString()));
    await(pair.a->sendBytes(QByteArray()));
    await(pair.a->sendText(u"grüße"_s));
    await(pair.a->sendBytes(QByteArray(40'000, '\x07')));
    drainEvents();
    // The smallest frame: nonce, kind byte and tag.
    ASSERT_EQ(pair.innerA->sent().size(), 4u);
    // 12 bytes of nonce, 1 of kind and 16 of tag make 29, with no payload.
    EXPECT_EQ(std::get<QByteArray>(pair.innerA->sent()[0]).size(), 29);
    EXPECT_EQ(std::get<QByteArray>(pair.innerA->sent()[1]).size(), 29);
    // Held until the session listens, then handed over in order.
    auto received = listenTo(*pair.b);
    const std::vector<SyncFrame> expected { QString(), QByteArray(), u"grüße"_s, QByteArray(40'000, '\x07') };
    // Checked without a wait: drainEvents() has already brought the frames to B, and listening
    // hands them over at once.
    EXPECT_EQ(received->frames, expected);
    // Confirms that each empty frame came back as its own type, not merely as something empty.
    ASSERT_TRUE(std::holds_alternative<QString>(received->frames[0]));
    ASSERT_TRUE(std::holds_alternative<QByteArray>(received->frames[1]));
    // The other direction has keys of its own.
    auto back = listenTo(*pair.a);
    await(pair.b->sendText(u"back"_s));
    VELKANI_WAIT_EQ(back->frames.size(), 1u);
    EXPECT_EQ(back->frames[0], SyncFrame(u"back"_s));
    EXPECT_FALSE(back->failure);
}

TEST(SealedTransport, a_frame_echoed_to_its_sender_does_not_open)
{
    SealedPair pair = sealedPair();
    auto received = listenTo(*pair.a);
    await(pair.a->sendText(u"hello"_s));
    // Hands A its own first sealed frame as if B had sent it. It is also the first frame A
    // receives, so its place in the order is no reason to refuse it; it fails because each
    // direction has its own keys. arrive() acts directly, so no wait is needed.
    pair.innerA->arrive(pair.innerA->sent().front());
    EXPECT_TRUE(received->frames.empty());
    EXPECT_EQ(received->failure, u"the other device is not this identity, or the code was wrong"_s);
}

TEST(SealedTransport, close_sends_what_is_pending_first)
{
    SealedPair pair = sealedPair();
    // Makes each inner send wait for a pass of the event loop, so all three are still under way
    // when close() is called.
    pair.innerA->deferSends = true;
    auto received = listenTo(*pair.b);
    std::vector<QCoro::Task<>> sends;
    for (const char* text : { "one", "two", "three" })
        sends.push_back(pair.a->sendText(QString::fromUtf8(text)));
    // The close must let the pending sends through before it closes the inner end, because an
    // inner send after that throws. B therefore gets three texts and then an end without a
    // failure.
    await(pair.a->close());
    VELKANI_WAIT_TRUE(received->ended);
    EXPECT_EQ(received->frames, texts({ "one", "two", "three" }));
    EXPECT_FALSE(received->failure);
    EXPECT_TRUE(pair.innerA->closed());
    EXPECT_THROW(await(pair.a->sendText(u"after close"_s)), SyncFailure);
    // The nonce is four zero bytes followed by the 64-bit counter, highest byte first.
    EXPECT_EQ(toByteArray(SealedTransport::nonceOf(0x0102030405060708ull)).toHex(), "000000000102030405060708"_ba);
}

TEST(SealedTransport, unawaited_sends_leave_in_call_order_as_the_layout_seals_them)
{
    SealedPair pair = sealedPair();
    pair.innerA->deferSends = true;
    // Kind 0 is text and kind 1 is bytes, as in the oracle's input. The payloads cover an empty
    // one, a large one, multi-byte UTF-8 (7 bytes for 5 letters) and a zero byte inside binary
    // data.
    const std::vector<std::pair<int, QByteArray>> payloads {
        { 0, QByteArray() },
        { 1, QByteArray(32'768, '\x33') },
        { 0, u"grüße"_s.toUtf8() },
        { 1, "\x00\x01"_ba },
    };
    // The tasks are kept and not awaited, so several sends overlap; their order on the wire must
    // still be the order of the calls.
    std::vector<QCoro::Task<>> sends;
    for (const auto& [kind, payload] : payloads)
        sends.push_back(kind == 0 ? pair.a->sendText(QString::fromUtf8(payload)) : pair.a->sendBytes(payload));
    VELKANI_WAIT_EQ(pair.innerA->sent().size(), payloads.size());
    Json frames = Json::array();
    for (const auto& [kind, payload] : payloads)
        frames.push_back(Json { { "kind", kind }, { "hex", payload.toHex().toStdString() } });
    const Json input { { "syncKey", toByteArray(syncKeyOf('k')).toHex().toStdString() },
        { "sid", kSessionId.toStdString() }, { "label", kLabel }, { "frames", frames } };
    // The script seals the same payloads from the same key, id and label. The outputs can be
    // compared byte for byte only because sealing uses no random input, so a change to the layout
    // must be made in the script as well.
    const OracleRun run = runPythonOracle(u"tests/sync/oracle/seal_sync_frames.py"_s, input);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    ASSERT_EQ(run.output["sealed"].size(), payloads.size());
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        SCOPED_TRACE(i);
        const QByteArray sent = std::get<QByteArray>(pair.innerA->sent()[i]);
        EXPECT_EQ(sent.toHex().toStdString(), run.output["sealed"][i].get<std::string>());
        EXPECT_EQ(sent.size(), payloads[i].second.size() + 29);
    }
    // 32,768 bytes of payload plus the fixed 29.
    EXPECT_EQ(std::get<QByteArray>(pair.innerA->sent()[1]).size(), 32'797);
    await(pair.a->close());
    bool failed = false;
    // Catches by hand where EXPECT_THROW would not do, because the reason text is checked too.
    try {
        await(pair.a->sendBytes("late"_ba));
    } catch (const SyncFailure& failure) {
        failed = true;
        EXPECT_EQ(failure.reason(), u"closed"_s);
    }
    EXPECT_TRUE(failed);
    // The refused send must not have put a frame on the inner end.
    EXPECT_EQ(pair.innerA->sent().size(), payloads.size());
}

TEST(SealedTransport, another_identity_is_the_reason_a_session_reports)
{
    // B derives from another key, so neither side can open what the other sends. Both sessions
    // must name that cause, and not just report that the stream ended.
    SealedPair pair = sealedPair('x');
    SyncDevice a;
    SyncDevice b;
    auto outcomeA = startRun(a.session(pair.a));
    auto outcomeB = startRun(b.session(pair.b));
    VELKANI_WAIT_TRUE(outcomeA->done && outcomeB->done);
    const QString reason = u"the other device is not this identity, or the code was wrong"_s;
    EXPECT_EQ(outcomeA->failure, reason);
    EXPECT_EQ(outcomeB->failure, reason);
}

TEST(SealedTransport, an_independent_opener_reads_a_captured_session)
{
    SealedPair pair = sealedPair();
    SyncDevice listener;
    SyncDevice joiner;
    // Deltas of different sizes, so that a mix-up of the two directions would show in the blob
    // length below.
    listener.delta = QByteArray(70'000, 'L');
    joiner.delta = "joiner's"_ba;
    auto outcomeA = startRun(listener.session(pair.a));
    auto outcomeB = startRun(joiner.session(pair.b));
    VELKANI_WAIT_TRUE(outcomeA->done && outcomeB->done);
    ASSERT_TRUE(outcomeA->result && outcomeB->result) << outcomeA->failure.value_or(u"-"_s).toStdString() << " / "
                                                      << outcomeB->failure.value_or(u"-"_s).toStdString();
    Json frames = Json::array();
    // Only A's outgoing frames are captured, so the script opens one direction: the listener's
    // delta and its closing count.
    for (const SyncFrame& frame : pair.innerA->sent())
        frames.push_back(std::get<QByteArray>(frame).toHex().toStdString());
    const Json input { { "syncKey", toByteArray(syncKeyOf('k')).toHex().toStdString() },
        { "sid", kSessionId.toStdString() }, { "label", kLabel }, { "frames", frames } };
    const OracleRun run = runPythonOracle(u"tests/sync/oracle/open_sync_stream.py"_s, input);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.output["blobs"]["delta"], 70'000);
    // The done frame in A's stream carries the count of what A received, so it is compared with
    // A's own `received`, not with `sent`.
    EXPECT_EQ(run.output["done"], outcomeA->result->received);
    // The script must have opened each captured frame, with none left over.
    EXPECT_EQ(run.output["frames"], frames.size());
}

} // namespace
