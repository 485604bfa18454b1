// Call media encryption on two real connections: frames sealed with one key
// open at the peer, frames sealed with another are refused and never
// decoded, the sealed frames open with an independent implementation from
// the documented layout, and syncs count what a real connection adds.

#include "app/calls/gst/frame_seal.h"
#include "app/calls/gst/gst_peer_connection.h"
#include "tests/calls/support/call_pair.h"
#include "tests/support/await.h"
#include "tests/support/python_oracle.h"
#include "tests/support/wait.h"

#include <mutex>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

using MediaEngineSealing = CallPairTest;

// Whether every receiving cryptor of a side reads `state`.
bool receiversRead(const CallSide& side, MediaE2eeState state, int expected)
{
    // Goes over every cryptor of the backend, senders included, so `expected` is a floor for the
    // whole side. A call with audio and video has two senders and two receivers: 4 asks for all of
    // them, while 2 is already met when just the receivers have reached the state.
    int matching = 0;
    for (const FrameCryptorPtr& cryptor : side.e2ee->backend().cryptors()) {
        if (mediaE2eeStateOf(cryptor->state()) == state)
            ++matching;
    }
    return matching >= expected;
}

TEST_F(MediaEngineSealing, one_key_opens_every_frame_on_both_sides)
{
    const QByteArray key = MediaE2ee::newKey();
    openCall({ true, false, key, key });
    // A fatal failure inside openCall returns from openCall alone, so the test has to stop itself
    // before it touches a half-opened call.
    if (HasFatalFailure())
        return;
    // Audio and video each have a sender and a receiver on a side, and each of those gets a
    // cryptor: 2 + 2 = 4.
    EXPECT_EQ(a.cryptorsAttached, 4);
    EXPECT_EQ(b.cryptorsAttached, 4);
    for (CallSide* side : { &a, &b }) {
        VELKANI_WAIT_TRUE_FOR(statOf(inbound(*side, u"video"_s), "framesDecoded") > 10, 20'000) << rtpReports(*side);
        VELKANI_WAIT_TRUE_FOR(statOf(inbound(*side, u"audio"_s), "totalSamplesReceived") > 0, 20'000);
        // Senders and receivers all report ok.
        VELKANI_WAIT_TRUE_FOR(receiversRead(*side, MediaE2eeState::ok, 4), 10'000);
        // A frame cut short while the transport came up may be refused;
        // once frames flow, none is.
        const Json settled = inbound(*side, u"video"_s);
        // Counts from the settled report rather than from zero: with 30 frames decoded there, this
        // waits for the 41st. The refusals compared next then cover a stretch in which frames were
        // certainly flowing.
        VELKANI_WAIT_TRUE_FOR(
            statOf(inbound(*side, u"video"_s), "framesDecoded") > statOf(settled, "framesDecoded") + 10, 20'000);
        EXPECT_EQ(statOf(inbound(*side, u"video"_s), "framesRefused"), statOf(settled, "framesRefused"));
        EXPECT_LE(statOf(settled, "framesRefused"), 2u);
        EXPECT_FALSE(side->e2ee->failed());
    }
    // Covers cryptor state changes too, since openCall hooks them up to the same counter as the
    // connection events.
    EXPECT_EQ(offThreadEvents(), 0);
}

TEST_F(MediaEngineSealing, another_key_decodes_no_frame_and_fails_after_the_grace)
{
    openCall({ true, false, MediaE2ee::newKey(), MediaE2ee::newKey() });
    if (HasFatalFailure())
        return;
    std::vector<QString> failures;
    // The hook can go in no earlier, because openCall creates `e2ee`. A failure reported before
    // this line would not be collected, so the test counts on the grace outlasting openCall.
    b.e2ee->onFailure = [&failures](const QString& direction) { failures.push_back(direction); };
    VELKANI_WAIT_TRUE_FOR(statOf(inbound(b, u"video"_s), "framesRefused") > 10, 20'000) << rtpReports(b);
    // Takes a second reading to show that refusals go on: if 12 were refused here, the next line
    // waits for a 13th.
    const quint64 refused = statOf(inbound(b, u"video"_s), "framesRefused");
    VELKANI_WAIT_TRUE_FOR(statOf(inbound(b, u"video"_s), "framesRefused") > refused, 10'000);
    // Received packets give the zeros below their meaning. statOf also answers 0 for an absent
    // counter, so without this check a call that carried no media at all would look like one that
    // refused every frame.
    EXPECT_GT(statOf(inbound(b, u"video"_s), "packetsReceived"), 0u);
    EXPECT_EQ(statOf(inbound(b, u"video"_s), "framesDecoded"), 0u);
    EXPECT_EQ(statOf(inbound(b, u"audio"_s), "totalSamplesReceived"), 0u);
    VELKANI_WAIT_TRUE_FOR(receiversRead(b, MediaE2eeState::failed, 2), 10'000);
    // Compares the whole list, so the failing audio and video receivers together must give one
    // "decrypt" entry, not one each.
    VELKANI_WAIT_EQ_FOR(failures, std::vector<QString> { u"decrypt"_s }, 10'000);
    EXPECT_EQ(offThreadEvents(), 0);
}

TEST_F(MediaEngineSealing, sync_counts_what_the_connection_adds)
{
    const QByteArray key = MediaE2ee::newKey();
    openCall({ false, false, key, key });
    if (HasFatalFailure())
        return;
    // One microphone sender and its receiver.
    EXPECT_EQ(a.cryptorsAttached, 2);
    // openCall has already synced this side and nothing was added since, so a repeated sync finds
    // nothing new. The result counts new cryptors, not the total.
    EXPECT_EQ(await(a.e2ee->sync(a.connection)), 0);
    StreamPtr camera = await(engine().devices().getUserMedia(Json { { "video", true } }));
    ASSERT_EQ(camera->videoTracks().size(), 1u);
    await(a.connection->addTrack(camera->videoTracks().front(), a.media));
    EXPECT_EQ(await(a.e2ee->sync(a.connection)), 1);
    // Its receiver takes part once negotiated.
    const SessionDescription offer = await(a.connection->createOffer());
    // Applying the offer locally is enough to bring the new receiver into play. The offer is not
    // passed to `b`, so this renegotiation stays half done.
    await(a.connection->setLocalDescription(offer));
    EXPECT_EQ(await(a.e2ee->sync(a.connection)), 1);
    // TearDown disposes each side's own `media`; this stream was opened by the test, which has to
    // dispose it.
    camera->dispose();
}

// The sealed frames as they reach the sender's payloader, beside the
// encoder's frames they came from.
struct FrameTap {
    // The probes run on the pipeline's streaming threads while the test polls full() from its own,
    // so both lists are touched under this lock.
    std::mutex mutex;
    std::vector<QByteArray> plain;
    std::vector<QByteArray> sealed;
    static constexpr std::size_t kFrames = 20;

    // Copies the bytes, as the mapped memory may not be used after the unmap. A buffer that can't
    // be mapped gives an empty entry instead of none, which keeps the positions in the two lists
    // aligned.
    static QByteArray bytesOf(GstPadProbeInfo* info)
    {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMapInfo map;
        if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
            return {};
        QByteArray bytes(reinterpret_cast<const char*>(map.data), static_cast<qsizetype>(map.size));
        gst_buffer_unmap(buffer, &map);
        return bytes;
    }
    // Looking at `sealed` is enough: it never grows past `plain`, so 20 sealed frames mean 20
    // plain ones as well.
    bool full()
    {
        std::lock_guard lock(mutex);
        return sealed.size() >= kFrames;
    }
};

GstPadProbeReturn tapPlain(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* tap = static_cast<FrameTap*>(data);
    std::lock_guard lock(tap->mutex);
    if (tap->plain.size() < FrameTap::kFrames)
        tap->plain.push_back(FrameTap::bytesOf(info));
    return GST_PAD_PROBE_OK;
}

// Pairs frames by position. With 3 plain and 2 sealed frames held, the next sealed one becomes
// entry 2, beside plain[2]. While both lists are equally long, a sealed frame has no partner and
// passes unrecorded.
GstPadProbeReturn tapSealed(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* tap = static_cast<FrameTap*>(data);
    std::lock_guard lock(tap->mutex);
    // Only frames whose plain form was taken.
    if (tap->sealed.size() < tap->plain.size())
        tap->sealed.push_back(FrameTap::bytesOf(info));
    return GST_PAD_PROBE_OK;
}

TEST_F(MediaEngineSealing, sealed_frames_open_with_an_independent_implementation)
{
    const QByteArray key = MediaE2ee::newKey();
    openCall({ true, false, key, key });
    if (HasFatalFailure())
        return;
    auto* connection = dynamic_cast<gst::GstPeerConnection*>(a.connection.get());
    ASSERT_NE(connection, nullptr);
    QString video;
    for (const SenderPtr& sender : a.connection->senders()) {
        // The sender's id is also the suffix of its pipeline elements' names, which is how the
        // sealing element and the payloader are found below.
        if (sender->track() && sender->track()->kind() == u"video"_s)
            video = sender->id();
    }
    ASSERT_FALSE(video.isEmpty());
    FrameTap tap;
    gst::ObjectPtr<GstElement> seal(
        gst_bin_get_by_name(GST_BIN(connection->pipeline()), (u"seal-"_s + video).toUtf8().constData()));
    gst::ObjectPtr<GstElement> pay(
        gst_bin_get_by_name(GST_BIN(connection->pipeline()), (u"pay-"_s + video).toUtf8().constData()));
    ASSERT_TRUE(seal && pay);
    gst::ObjectPtr<GstPad> encoded(gst_element_get_static_pad(seal.get(), "sink"));
    gst::ObjectPtr<GstPad> payloaded(gst_element_get_static_pad(pay.get(), "sink"));
    // The later point in the pipeline is tapped first. The other way round, a frame could be taken
    // plain and get past the payloader unseen, and each later sealed frame would sit beside the
    // wrong plain one.
    const gulong sealedProbe = gst_pad_add_probe(payloaded.get(), GST_PAD_PROBE_TYPE_BUFFER, tapSealed, &tap, nullptr);
    const gulong plainProbe = gst_pad_add_probe(encoded.get(), GST_PAD_PROBE_TYPE_BUFFER, tapPlain, &tap, nullptr);
    VELKANI_WAIT_TRUE_FOR(tap.full(), 20'000);
    gst_pad_remove_probe(encoded.get(), plainProbe);
    gst_pad_remove_probe(payloaded.get(), sealedProbe);

    Json frames = Json::array();
    {
        std::lock_guard lock(tap.mutex);
        for (std::size_t i = 0; i < tap.sealed.size(); ++i) {
            // A plain frame of 1000 bytes has to arrive as 1028.
            EXPECT_EQ(tap.sealed[i].size(), tap.plain[i].size() + 28) << "IV and tag around the whole frame";
            frames.push_back({ { "sealed", tap.sealed[i].toBase64().toStdString() },
                { "plain", tap.plain[i].toBase64().toStdString() } });
        }
    }
    // The script gets the media key with the salt and iteration count, not a key already derived
    // by the app. Frames travel as base64 because JSON can't hold raw bytes.
    const OracleRun run = runPythonOracle(u"tests/calls/oracle/open_sealed_frames.py"_s,
        Json { { "mediaKey", key.toBase64().toStdString() }, { "salt", "wandolu-frost-pq4k-z8" },
            { "iterations", gst::kFrameKeyIterations }, { "frames", frames } });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // A field missing from the output reads as -1 and fails against 20 instead of passing
    // unnoticed.
    EXPECT_EQ(run.output.value("opened", -1), int(FrameTap::kFrames));
    EXPECT_EQ(run.output.value("equal", -1), int(FrameTap::kFrames));
    EXPECT_EQ(run.output.value("ivs", -1), int(FrameTap::kFrames)) << "a fresh IV per frame";
}

} // namespace
} // namespace velkani::test
