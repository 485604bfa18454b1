// Our transfer engine against the independent aiortc peer over loopback
// ICE: each accepts the other's stream, and each refuses the other's
// altered one as a receiver must.

#include "app/calls/transfer_limits.h"
#include "tests/calls/support/python_transfer_peer.h"
#include "tests/calls/support/transfer_pair.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

namespace lim = transfer_limits;

// Replaces one engine of the pair with the Python process. While `carry` is set, the pair's own
// delivery is bypassed, so the engine not under test hears nothing.
class TransferWithPeer : public TransferPairTest {
protected:
    // The Python peer beside `ours`, our engine's signals carried to it.
    void startPeer(const QStringList& arguments, TransferEngine& ours)
    {
        peer = std::make_unique<PythonTransferPeer>(arguments, ours);
        // Goes through the member and not a fixed object, so it reaches whichever peer was started
        // last.
        carry = [this](const Json& signal) { peer->signal(signal); };
    }
    void TearDown() override
    {
        // `carry` uses `peer`, and the peer holds a reference to an engine. So the callback goes
        // first, then the process, and the engines last, in the base class.
        carry = nullptr;
        peer.reset();
        TransferPairTest::TearDown();
    }
    std::string peerErrors() { return peer ? peer->errors().toStdString() : std::string(); }

    std::unique_ptr<PythonTransferPeer> peer;
};

TEST_F(TransferWithPeer, python_receiver_accepts_our_stream_of_one_mebibyte)
{
    const QString archive = archiveOf(1 << 20);
    const QString theirs = dir.filePath(u"python.archive"_s);
    // Started before the sender, so that `carry` is already set when the offer is signalled.
    startPeer({ u"receive"_s, theirs }, *sender);
    startSend(archive);
    // Our result and the peer's last line arrive independently, so both are awaited; the peer's
    // error output explains a timeout.
    VELKANI_WAIT_TRUE_FOR(sent.has_value() && peer->result().has_value(), 60'000) << peerErrors();
    EXPECT_TRUE(*sent) << Json(senderLog).dump();
    const Json& result = *peer->result();
    EXPECT_EQ(result["answer"], (Json { { "t", "ok" }, { "n", 1 << 20 } }));
    EXPECT_EQ(result["channel"],
        (Json { { "label", "velkani-transfer" }, { "protocol", "velkani-xf" }, { "ordered", true } }));
    EXPECT_EQ(result["sha"], sha256Hex(contentsOf(archive)));
    EXPECT_EQ(contentsOf(theirs), contentsOf(archive));
    // The header, 32 slices of 32,768 bytes, the trailer.
    const Json& messages = result["messages"];
    ASSERT_EQ(messages.size(), 34u);
    EXPECT_EQ(messages.front(), (Json { { "t", "hdr" }, { "len", 1 << 20 }, { "v", 1 } }));
    // Index 0 is the header and 33 the trailer, which leaves 1 to 32 for the slices.
    for (size_t at = 1; at < 33; ++at)
        EXPECT_EQ(messages[at], (Json { { "binary", lim::kSlice } }));
    EXPECT_EQ(messages.back(), (Json { { "t", "eof" }, { "sha", sha256Hex(contentsOf(archive)) } }));
    EXPECT_EQ(sender->phase(), TransferPhase::done);
}

TEST_F(TransferWithPeer, our_receiver_accepts_the_python_senders_stream)
{
    const QString archive = archiveOf(1 << 20, u"python-out.archive"_s);
    // Comes before the peer, because an engine that was not started ignores signals and the offer
    // would be lost.
    startReceive();
    startPeer({ u"send"_s, archive }, *receiver);
    VELKANI_WAIT_TRUE_FOR(received.has_value() && peer->result().has_value(), 60'000) << peerErrors();
    ASSERT_TRUE(received->has_value()) << Json(receiverLog).dump();
    EXPECT_EQ(contentsOf(receivePath()), contentsOf(archive));
    EXPECT_EQ((*peer->result())["verdict"], (Json { { "t", "ok" }, { "n", 1 << 20 } }));
    EXPECT_EQ(receiver->phase(), TransferPhase::importing);
}

// A stream one byte short or with one byte changed, made by the Python
// sender for our receiver and by the Python receiver's reading of ours.
TEST_F(TransferWithPeer, altered_streams_are_refused_on_both_sides)
{
    struct Row {
        const char* alteration;
        const char* why;
        QString receiverReason;
    };
    // `why` is the word sent over the channel; the last column is our receiver's own wording of
    // the same refusal.
    const std::vector<Row> rows { { "--short", "length", u"archive truncated"_s },
        { "--flip", "hash", u"archive hash mismatch"_s } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.alteration);
        {
            SCOPED_TRACE("python sends");
            // An engine that has finished is not used again, so each row takes a new one.
            receiver = engineFor(sender, receiverLog);
            // Without this, the previous row's result would satisfy the wait below at once.
            received.reset();
            startReceive();
            startPeer({ u"send"_s, archiveOf(3 * lim::kSlice), QString::fromLatin1(row.alteration) }, *receiver);
            VELKANI_WAIT_TRUE_FOR(received.has_value() && peer->result().has_value(), 60'000)
                << peerErrors() << Json(receiverLog).dump();
            EXPECT_FALSE(received->has_value());
            EXPECT_EQ(receiver->error(), std::optional<QString>(row.receiverReason));
            // The Python sender reports the verdict it was given, which shows that our receiver's
            // refusal arrived and not only that it failed.
            EXPECT_EQ((*peer->result())["verdict"], (Json { { "t", "bad" }, { "why", row.why } }));
        }
        {
            SCOPED_TRACE("python receives");
            sender = engineFor(receiver, senderLog);
            sent.reset();
            // Our stream goes out intact here; the peer alters what it has read and then judges
            // it, so our sender has to accept a refusal it did not cause.
            startPeer(
                { u"receive"_s, dir.filePath(u"python.archive"_s), QString::fromLatin1(row.alteration) }, *sender);
            startSend(archiveOf(3 * lim::kSlice));
            VELKANI_WAIT_TRUE_FOR(sent.has_value() && peer->result().has_value(), 60'000)
                << peerErrors() << Json(senderLog).dump();
            EXPECT_FALSE(*sent);
            // The sender puts "receiver: " before the peer's word: "--short" ends as "receiver:
            // length" and "--flip" as "receiver: hash".
            EXPECT_EQ(sender->error(), std::optional<QString>(u"receiver: "_s + QString::fromLatin1(row.why)));
        }
    }
}

} // namespace
} // namespace velkani::test
