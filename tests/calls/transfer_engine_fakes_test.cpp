// One transfer engine over the scripted media engine on the manual clock:
// signals before a start, cancelling in final phases, candidates before
// the offer, the receiver's verdicts, flow control that stalls, and what a
// failure leaves.

#include "app/calls/transfer_engine.h"
#include "app/calls/transfer_limits.h"
#include "app/util/json_parse.h"
#include "tests/calls/support/fake_media.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

namespace lim = transfer_limits;

const Json kOffer { { "op", "offer" }, { "sdp", "v=0" }, { "type", "offer" } };

// Only the candidate's text varies, so a test can recognise each one and its place in the order.
Json iceSignal(const char* candidate)
{
    return Json { { "op", "ice" }, { "c", { { "candidate", candidate }, { "sdpMid", "0" }, { "sdpMLineIndex", 0 } } } };
}

// Holds a single engine and plays the other side by hand: signals the engine sends are only
// recorded, and the peer's messages are delivered by the test. An engine made anew in the middle
// of a test writes to the same `logged` and `sentSignals`, so entries of the earlier one stay
// unless cleared.
class TransferFakes : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    std::unique_ptr<TransferEngine> makeEngine()
    {
        TransferCallbacks callbacks;
        callbacks.iceServers = []() -> QCoro::Task<Json> { co_return Json::array(); };
        callbacks.log = [this](const QString& action, const Json& data) { logged.emplace_back(action, data); };
        callbacks.signal = [this](const Json& signal) { sentSignals.push_back(signal); };
        return std::make_unique<TransferEngine>(std::move(callbacks), [this]() -> MediaEngine& { return media; });
    }
    QString archiveOf(const QByteArray& bytes)
    {
        const QString path = dir.filePath(u"out.archive"_s);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // A sending engine whose channel is open and has sent what it could.
    std::shared_ptr<FakeDataChannel> openSend(const QByteArray& bytes)
    {
        // The coroutine is not awaited; draining the events carries it on to the point where its
        // connection and channel exist.
        auto sending = engine->startSend(archiveOf(bytes));
        Q_UNUSED(sending);
        drainEvents();
        // Counts the connections of the whole fixture, so a test that calls this twice has to
        // clear media.connections in between.
        EXPECT_EQ(media.connections.size(), 1u);
        auto channel = media.last()->channels.front();
        channel->scriptState(DataChannelState::open);
        drainEvents();
        return channel;
    }
    // A receiving engine with the peer's channel open on it.
    std::shared_ptr<FakeDataChannel> openReceive()
    {
        auto receiving = engine->startReceive(dir.filePath(u"in.archive"_s));
        Q_UNUSED(receiving);
        drainEvents();
        // A receiver makes no channel of its own but waits for the peer's. The test builds one
        // with the label and protocol that our sender uses and announces it on the connection.
        auto channel
            = std::make_shared<FakeDataChannel>(u"velkani-transfer"_s, DataChannelInit { true, u"velkani-xf"_s });
        Q_EMIT media.last()->dataChannel(channel);
        channel->scriptState(DataChannelState::open);
        return channel;
    }
    // Past the while a finished side leaves its channel to the other one.
    void lingerOut()
    {
        // Goes one poll beyond kLingerPolls. Time moves in single polls with the events drained
        // after each, so a wait begun after one poll is in place before the next advance.
        for (int poll = 0; poll <= lim::kLingerPolls; ++poll) {
            clock.advance(lim::kBufferPoll);
            drainEvents();
        }
    }
    static void deliverText(FakeDataChannel& channel, const Json& message)
    {
        channel.deliver(DataChannelMessage { false, message.dump().c_str() });
    }
    static Json textAt(const FakeDataChannel& channel, size_t index)
    {
        // A missing or binary message gives a null Json, so a comparison fails in the test instead
        // of reading past the end.
        return index < channel.sent.size() && !channel.sent[index].binary ? parseJson(channel.sent[index].data)
                                                                          : Json();
    }

    ManualClock clock;
    FakeMediaEngine media;
    QTemporaryDir dir;
    std::vector<std::pair<QString, Json>> logged;
    std::vector<Json> sentSignals;
    // Declared last because makeEngine() runs as its initialiser and the engine uses the members
    // above; it is also destroyed before them.
    std::unique_ptr<TransferEngine> engine = makeEngine();
};

TEST_F(TransferFakes, signals_before_a_start_are_ignored_even_cancel)
{
    // One signal of each kind that a peer may send first. None of them may create a connection,
    // and the cancel must not turn an idle engine into a failed one.
    for (const Json& signal : { kOffer, iceSignal("candidate:1"), Json { { "op", "cancel" } } }) {
        auto applying = engine->onSignal(signal);
        Q_UNUSED(applying);
    }
    drainEvents();
    EXPECT_TRUE(media.connections.empty());
    EXPECT_EQ(engine->phase(), TransferPhase::idle);
    EXPECT_FALSE(engine->error());
    EXPECT_EQ(engine->progress(), 0.0);
}

TEST_F(TransferFakes, cancel_in_idle_done_or_failed_sends_nothing)
{
    auto cancelling = engine->cancel();
    Q_UNUSED(cancelling);
    EXPECT_EQ(engine->phase(), TransferPhase::idle);
    EXPECT_TRUE(sentSignals.empty());

    // Running: the other side hears of it once.
    openReceive();
    // Drops whatever the start has signalled, so the comparison below sees the cancel alone.
    sentSignals.clear();
    auto first = engine->cancel();
    Q_UNUSED(first);
    EXPECT_EQ(sentSignals, std::vector<Json> { (Json { { "op", "cancel" } }) });
    EXPECT_EQ(engine->error(), std::optional<QString>(u"cancelled"_s));
    // The first cancel left the engine failed, which is a final phase, so this one has nobody to
    // tell.
    auto again = engine->cancel();
    Q_UNUSED(again);
    EXPECT_EQ(sentSignals.size(), 1u);

    // Done.
    engine = makeEngine();
    auto channel = openReceive();
    // A header that announces 0 bytes may be followed by the trailer at once: the archive is
    // complete without a binary message, and the engine goes on to importing.
    deliverText(*channel, Json { { "t", "hdr" }, { "len", 0 }, { "v", 1 } });
    deliverText(*channel,
        Json { { "t", "eof" }, { "sha", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" } });
    ASSERT_EQ(engine->phase(), TransferPhase::importing);
    // A verified archive is not yet done; only the import's result ends the receiver's run. The 7
    // given here is what imported() returns later.
    engine->finishImport(7);
    ASSERT_EQ(engine->phase(), TransferPhase::done);
    sentSignals.clear();
    auto late = engine->cancel();
    Q_UNUSED(late);
    EXPECT_TRUE(sentSignals.empty());
    EXPECT_EQ(engine->phase(), TransferPhase::done);
    EXPECT_EQ(engine->imported(), std::optional<int>(7));
}

TEST_F(TransferFakes, candidates_before_the_offer_are_added_in_order_after_it)
{
    openReceive();
    for (const char* candidate : { "candidate:1", "candidate:2" }) {
        auto applying = engine->onSignal(iceSignal(candidate));
        Q_UNUSED(applying);
    }
    drainEvents();
    FakePeerConnection& connection = *media.last();
    // Both candidates are held back by the engine, since the connection has no remote description
    // before the offer.
    EXPECT_TRUE(connection.addedCandidates.empty());
    auto offering = engine->onSignal(kOffer);
    Q_UNUSED(offering);
    drainEvents();
    // Comes after the offer was applied, so it needs no holding back, yet must still land behind
    // the two held ones.
    auto later = engine->onSignal(iceSignal("candidate:3"));
    Q_UNUSED(later);
    drainEvents();
    std::vector<QString> added;
    for (const IceCandidate& candidate : connection.addedCandidates)
        added.push_back(candidate.candidate);
    EXPECT_EQ(added, (std::vector<QString> { u"candidate:1"_s, u"candidate:2"_s, u"candidate:3"_s }));
    ASSERT_FALSE(sentSignals.empty());
    // The answer is the last signal out; the remote candidates cause none of their own.
    EXPECT_EQ(sentSignals.back()["op"], "answer");
}

TEST_F(TransferFakes, receiver_answers_each_trailer_as_its_bytes_deserve)
{
    // Longer than one slice, so it travels as two messages: 32,768 bytes and then 7,232.
    const QByteArray archive(40'000, 'a');
    QByteArray changed = archive;
    // Writing detaches the copy, so `archive` keeps its bytes. The length stays equal and only the
    // hash can tell the two apart.
    changed[5] = 'b';
    struct Row {
        const char* name;
        QByteArray bytes;
        Json answer;
        std::optional<QString> error;
    };
    const auto shaOf = [](const QByteArray& bytes) {
        Sha256 hash;
        hash.add(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.constData()), size_t(bytes.size())));
        const auto digest = hash.finish();
        return QByteArray(reinterpret_cast<const char*>(digest.data()), 32).toHex().toStdString();
    };
    // The short archive would fail the hash as well, but its expected answer is "length": the
    // receiver has to compare the byte count, 39,999 against 40,000, before the hash.
    const std::vector<Row> rows {
        { "whole", archive, Json { { "t", "ok" }, { "n", archive.size() } }, std::nullopt },
        { "one byte short", archive.left(archive.size() - 1), Json { { "t", "bad" }, { "why", "length" } },
            u"archive truncated"_s },
        { "one byte changed", changed, Json { { "t", "bad" }, { "why", "hash" } }, u"archive hash mismatch"_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine = makeEngine();
        auto channel = openReceive();
        deliverText(*channel, Json { { "t", "hdr" }, { "len", archive.size() }, { "v", 1 } });
        channel->deliver(DataChannelMessage { true, row.bytes.left(lim::kSlice) });
        channel->deliver(DataChannelMessage { true, row.bytes.mid(lim::kSlice) });
        // The header's length and the trailer's hash are those of the whole archive in every row;
        // only the bytes between them differ.
        deliverText(*channel, Json { { "t", "eof" }, { "sha", shaOf(archive) } });
        EXPECT_EQ(textAt(*channel, 0), row.answer);
        EXPECT_EQ(engine->error(), row.error);
        EXPECT_EQ(engine->phase(), row.error ? TransferPhase::failed : TransferPhase::importing);
        EXPECT_LE(engine->progress(), 1.0);
        if (!row.error) {
            // The sender hanging up now takes nothing from the verified archive.
            channel->scriptState(DataChannelState::closed);
            EXPECT_EQ(engine->phase(), TransferPhase::importing);
            EXPECT_EQ(engine->error(), std::nullopt);
        } else {
            // A second failure keeps the first one's reason.
            engine->finishImport(std::nullopt);
            EXPECT_EQ(engine->error(), row.error);
            EXPECT_EQ(engine->phase(), TransferPhase::failed);
            // After a refusal the channel stays open for a while, so that the verdict can still
            // reach the sender; then the receiver closes it together with the connection.
            EXPECT_FALSE(channel->closed);
            lingerOut();
            EXPECT_TRUE(channel->closed);
            EXPECT_TRUE(media.last()->closed);
        }
    }
}

TEST_F(TransferFakes, sender_fails_stalled_when_the_receiver_stops_reading)
{
    const QByteArray archive(3 * lim::kSlice, 'x');
    auto sending = engine->startSend(archiveOf(archive));
    Q_UNUSED(sending);
    drainEvents();
    auto channel = media.last()->channels.front();
    EXPECT_EQ(channel->label(), u"velkani-transfer"_s);
    EXPECT_EQ(channel->protocol(), u"velkani-xf"_s);
    // Set before the channel opens, so the sender finds it over the limit after its first slice.
    // Nothing in the test lowers it, as if the receiver had stopped reading.
    channel->buffered = 2 * lim::kBufferedHigh;
    channel->scriptState(DataChannelState::open);
    drainEvents();
    // The header and one slice, then it waits for room.
    ASSERT_EQ(channel->sent.size(), 2u);
    EXPECT_EQ(textAt(*channel, 0), (Json { { "t", "hdr" }, { "len", archive.size() }, { "v", 1 } }));
    // The sender bears this many polls without room for one slice and must still be transferring
    // after the last of them.
    for (int poll = 0; poll < lim::kBufferPollsPerSlice; ++poll) {
        clock.advance(lim::kBufferPoll);
        drainEvents();
    }
    EXPECT_EQ(engine->phase(), TransferPhase::transferring);
    // The failure is due within the next two polls; the loop ends as soon as it shows.
    for (int poll = 0; poll < 2 && engine->phase() != TransferPhase::failed; ++poll) {
        clock.advance(lim::kBufferPoll);
        drainEvents();
    }
    EXPECT_EQ(engine->phase(), TransferPhase::failed);
    EXPECT_EQ(engine->error(), std::optional<QString>(u"stalled"_s));
    EXPECT_EQ(channel->sent.size(), 2u);
    // Only the slice handed to the channel counts, not the one that was waiting.
    EXPECT_EQ(engine->bytesDone(), lim::kSlice);
}

TEST_F(TransferFakes, cancelling_a_waiting_sender_stops_it_and_tells_the_other_side)
{
    // openSend() does not serve here, because the buffer has to be full before the channel opens.
    auto channel = [this] {
        auto sending = engine->startSend(archiveOf(QByteArray(3 * lim::kSlice, 'x')));
        Q_UNUSED(sending);
        drainEvents();
        auto made = media.last()->channels.front();
        made->buffered = 2 * lim::kBufferedHigh;
        made->scriptState(DataChannelState::open);
        drainEvents();
        return made;
    }();
    auto cancelling = engine->cancel();
    Q_UNUSED(cancelling);
    // The sender sleeps between polls, so one poll passes for it to wake and notice the cancel.
    clock.advance(lim::kBufferPoll);
    drainEvents();
    EXPECT_EQ(engine->error(), std::optional<QString>(u"cancelled"_s));
    EXPECT_EQ(sentSignals.back(), (Json { { "op", "cancel" } }));
    // Still the header and one slice: neither another slice nor a trailer follows a cancel.
    EXPECT_EQ(channel->sent.size(), 2u);
    lingerOut();
    EXPECT_TRUE(channel->closed);
    EXPECT_TRUE(media.last()->closed);
}

// The receiver's verdict and its closing of the channel may reach the
// sender in either order.
TEST_F(TransferFakes, verdict_after_the_close_still_counts_for_a_while)
{
    auto channel = openSend(QByteArray(100, 'x'));
    // 100 bytes fit in one slice, so header, data and trailer are already out and only the verdict
    // is awaited.
    ASSERT_EQ(engine->phase(), TransferPhase::verifying);
    channel->scriptState(DataChannelState::closed);
    // The close alone is not yet a failure in this phase, since a verdict may still be on its way.
    EXPECT_EQ(engine->phase(), TransferPhase::verifying);
    deliverText(*channel, Json { { "t", "bad" }, { "why", "length" } });
    drainEvents();
    EXPECT_EQ(engine->error(), std::optional<QString>(u"receiver: length"_s));

    engine = makeEngine();
    // openSend() expects exactly one connection, and the first half of the test left its own here.
    media.connections.clear();
    channel = openSend(QByteArray(100, 'x'));
    channel->scriptState(DataChannelState::closed);
    // The whole time of grace passes without a verdict, so now the close itself becomes the
    // reason.
    clock.advance(lim::kVerdictAfterClose);
    drainEvents();
    EXPECT_EQ(engine->error(), std::optional<QString>(u"channel closed"_s));
}

TEST_F(TransferFakes, missing_archive_fails_before_any_connection)
{
    auto sending = engine->startSend(dir.filePath(u"nothing"_s));
    Q_UNUSED(sending);
    drainEvents();
    EXPECT_EQ(engine->error(), std::optional<QString>(u"archive missing"_s));
    // The file is checked before the media engine is asked for anything, so a wrong path costs no
    // connection and leaves only a log entry.
    EXPECT_TRUE(media.connections.empty());
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back().first, u"xf_fail"_s);
}

} // namespace
} // namespace velkani::test
