// Archive transfers between two engines over real webrtcbin connections on
// 127.0.0.1: the stream's messages, slices, progress notices, flow control,
// and an archive that shrinks while it is sent.

#include "app/calls/transfer_limits.h"
#include "app/util/json_parse.h"
#include "tests/calls/support/transfer_pair.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

namespace lim = transfer_limits;

using TransferLoopback = TransferPairTest;

// Keeps the archive's slices in their order of arrival; the header and the trailer are text
// messages and drop out.
std::vector<DataChannelMessage> binaries(const std::vector<DataChannelMessage>& messages)
{
    std::vector<DataChannelMessage> found;
    for (const DataChannelMessage& message : messages) {
        if (message.binary)
            found.push_back(message);
    }
    return found;
}

TEST_F(TransferLoopback, empty_archive_is_a_header_and_the_trailer_of_nothing)
{
    const QString archive = archiveOf(0);
    std::vector<DataChannelMessage> answers;
    // The sender's channel does not exist before the start, so the listener for the verdict is
    // attached from within a notice, once the phase is transferring. The verdict follows the
    // trailer, so it cannot have come by then.
    QObject::connect(sender.get(), &TransferEngine::changed, sender.get(), [&] {
        if (sender->phase() == TransferPhase::transferring && answers.empty())
            QObject::connect(sender->dataChannel().get(), &DataChannel::message, sender.get(),
                [&](const DataChannelMessage& message) { answers.push_back(message); });
    });
    start(archive);
    waitForEnds();
    EXPECT_TRUE(*sent);
    ASSERT_TRUE(received->has_value());
    EXPECT_EQ(**received, receivePath());
    EXPECT_EQ(QFileInfo(receivePath()).size(), 0);

    ASSERT_EQ(recorder->incoming.size(), 1u);
    EXPECT_EQ(recorder->incoming[0]->label(), u"velkani-transfer"_s);
    EXPECT_EQ(recorder->incoming[0]->protocol(), u"velkani-xf"_s);
    EXPECT_TRUE(recorder->incoming[0]->ordered());
    // Header and trailer only: an empty archive sends no empty binary message.
    ASSERT_EQ(recorder->received.size(), 2u);
    EXPECT_FALSE(recorder->received[0].binary);
    EXPECT_EQ(parseJson(recorder->received[0].data), (Json { { "t", "hdr" }, { "len", 0 }, { "v", 1 } }));
    EXPECT_FALSE(recorder->received[1].binary);
    EXPECT_EQ(parseJson(recorder->received[1].data),
        (Json { { "t", "eof" }, { "sha", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" } }));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(parseJson(answers[0].data), (Json { { "t", "ok" }, { "n", 0 } }));

    EXPECT_EQ(sender->phase(), TransferPhase::done);
    // The two sides end differently: the sender is done with the verdict, while the receiver stays
    // in importing until finishImport().
    EXPECT_EQ(receiver->phase(), TransferPhase::importing);
    // With a total of 0 there is nothing to divide by; progress stays 0.0 even though the transfer
    // is done.
    EXPECT_EQ(sender->progress(), 0.0);
    receiver->finishImport(0);
    EXPECT_EQ(receiver->phase(), TransferPhase::done);
    EXPECT_EQ(receiver->imported(), std::optional<int>(0));
}

TEST_F(TransferLoopback, two_slices_go_as_two_binary_messages)
{
    const QString archive = archiveOf(2 * lim::kSlice);
    start(archive);
    waitForEnds();
    EXPECT_TRUE(*sent) << Json(senderLog).dump() << "\n" << Json(receiverLog).dump();
    ASSERT_TRUE(received->has_value());
    const std::vector<DataChannelMessage> slices = binaries(recorder->received);
    // 65,536 bytes are exactly two slices, so the end of the file must not add a third, empty one.
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_EQ(slices[0].data.size(), lim::kSlice);
    EXPECT_EQ(slices[1].data.size(), lim::kSlice);
    EXPECT_EQ(contentsOf(receivePath()), contentsOf(archive));
    // The trailer is the last message recorded, and its hash is compared with one computed here
    // from the file.
    EXPECT_EQ(parseJson(recorder->received.back().data).value("sha", std::string()), sha256Hex(contentsOf(archive)));
    EXPECT_EQ(sender->progress(), 1.0);
    EXPECT_EQ(receiver->progress(), 1.0);
}

// 4 MiB goes through the flow control many times over; listeners hear of
// progress every 8 slices, and the channel never holds more than the bound
// and one slice.
TEST_F(TransferLoopback, progress_is_noticed_per_eight_slices_within_the_buffer_bound)
{
    const qint64 size = 128 * lim::kSlice;
    const QString archive = archiveOf(size);
    std::vector<qint64> noticed;
    std::vector<double> progress;
    quint64 mostBuffered = 0;
    QObject::connect(sender.get(), &TransferEngine::changed, sender.get(), [&] {
        progress.push_back(sender->progress());
        // `changed` also fires when no bytes were added, so a count equal to the last one noted is
        // left out.
        if (sender->phase() == TransferPhase::transferring
            && (noticed.empty() || noticed.back() != sender->bytesDone()))
            noticed.push_back(sender->bytesDone());
        // Sampled at the notices only; the channel may be missing at the first ones.
        if (const auto& channel = sender->dataChannel())
            mostBuffered = std::max(mostBuffered, channel->bufferedAmount());
    });
    start(archive);
    waitForEnds();
    EXPECT_TRUE(*sent);
    ASSERT_TRUE(received->has_value());
    EXPECT_EQ(contentsOf(receivePath()), contentsOf(archive));

    // The first notice is the header's 0 bytes.
    std::vector<qint64> expected { 0 };
    // A step is 8 × 32,768 = 262,144 bytes. 4 MiB make 16 of them, 17 entries with the leading 0,
    // and the last one equals `size`.
    for (qint64 at = 8 * lim::kSlice; at <= size; at += 8 * lim::kSlice)
        expected.push_back(at);
    EXPECT_EQ(noticed, expected);
    EXPECT_GT(mostBuffered, 0u);
    // The sender looks for room before it hands over a slice, so one slice can come on top of the
    // limit.
    EXPECT_LE(mostBuffered, lim::kBufferedHigh + quint64(lim::kSlice));
    for (const double value : progress) {
        EXPECT_GE(value, 0.0);
        EXPECT_LE(value, 1.0);
    }
}

TEST_F(TransferLoopback, archive_one_byte_short_is_refused_as_truncated)
{
    const QString archive = archiveOf(3 * lim::kSlice);
    // Returns without waiting for the transfer. The resize has to follow directly, before the
    // event loop runs and the slices are read; later, the whole archive might already be on its
    // way.
    start(archive);
    // The file shrinks after its length went into the header.
    QFile(archive).resize(3 * lim::kSlice - 1);
    waitForEnds();
    EXPECT_FALSE(*sent);
    EXPECT_FALSE(received->has_value());
    ASSERT_FALSE(recorder->received.empty());
    // The header still announces the old length, 98,304 bytes, while 98,303 arrive. This
    // difference is what the receiver reports.
    EXPECT_EQ(parseJson(recorder->received.front().data).value("len", qint64(0)), 3 * lim::kSlice);
    EXPECT_EQ(receiver->phase(), TransferPhase::failed);
    EXPECT_EQ(receiver->error(), std::optional<QString>(u"archive truncated"_s));
    // The two ends fail at different moments: the receiver on its own count, the sender only when
    // the verdict has come back to it.
    VELKANI_WAIT_EQ_FOR(sender->phase(), TransferPhase::failed, 10'000);
    EXPECT_EQ(sender->error(), std::optional<QString>(u"receiver: length"_s));
    // The partly written archive stays for the temporary folder's sweep.
    EXPECT_EQ(QFileInfo(receivePath()).size(), 3 * lim::kSlice - 1);
    ASSERT_FALSE(receiverLog.empty());
    EXPECT_EQ(receiverLog.back()["a"], "xf_fail");
    // The log entry holds both counts, so a truncated transfer can be told from a stalled one by
    // its numbers.
    EXPECT_EQ(receiverLog.back()["d"],
        (Json { { "why", "archive truncated" }, { "done", 3 * lim::kSlice - 1 }, { "total", 3 * lim::kSlice } }));
}

} // namespace
} // namespace velkani::test
