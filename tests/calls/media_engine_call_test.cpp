// Two real connections of the media engine on 127.0.0.1: negotiation,
// decoded Opus and VP8 both ways, a data channel, statistics under
// max-bundle, a switch to video whose answerer sends before its answer is
// applied, and every event on the main thread.

#include "tests/calls/support/call_pair.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

using MediaEngineCall = CallPairTest;

TEST_F(MediaEngineCall, audio_and_video_decode_on_both_sides)
{
    openCall({});
    if (HasFatalFailure())
        return;
    for (CallSide* side : { &a, &b }) {
        VELKANI_WAIT_TRUE_FOR(statOf(inbound(*side, u"video"_s), "framesDecoded") > 10, 20'000) << rtpReports(*side);
        VELKANI_WAIT_TRUE_FOR(statOf(inbound(*side, u"audio"_s), "totalSamplesReceived") > 48'000 / 2, 20'000);
        ASSERT_EQ(side->tracks.size(), 2u);
    }
    // Packets keep arriving, each counted under its own kind although one
    // transport carries both.
    for (const QString& kind : { u"audio"_s, u"video"_s }) {
        const quint64 before = statOf(inbound(a, kind), "packetsReceived");
        VELKANI_WAIT_TRUE_FOR(statOf(inbound(a, kind), "packetsReceived") > before, 10'000);
    }
    EXPECT_EQ(offThreadEvents(), 0);
}

TEST_F(MediaEngineCall, statistics_count_encoded_frames_and_a_round_trip)
{
    openCall({});
    if (HasFatalFailure())
        return;
    auto outboundVideoFrames = [this] {
        for (const StatsReport& report : statsOf(a)) {
            if (report.type == u"outbound-rtp"_s && report.values.value("kind", std::string()) == "video")
                return statOf(report.values, "framesEncoded");
        }
        return quint64(0);
    };
    VELKANI_WAIT_TRUE_FOR(outboundVideoFrames() > 10, 20'000);
    auto roundTrip = [this] {
        for (const StatsReport& report : statsOf(a)) {
            if (report.type == u"remote-inbound-rtp"_s && report.values.contains("roundTripTime"))
                return true;
        }
        return false;
    };
    VELKANI_WAIT_TRUE_FOR(roundTrip(), 20'000);
}

TEST_F(MediaEngineCall, data_channel_carries_text_and_binary_both_ways)
{
    openCall({ false, true, {}, {} });
    if (HasFatalFailure())
        return;
    VELKANI_WAIT_TRUE_FOR(!b.channels.empty(), 20'000);
    auto& sent = *a.channels.front();
    auto& received = *b.channels.front();
    VELKANI_WAIT_EQ_FOR(sent.state(), DataChannelState::open, 20'000);
    VELKANI_WAIT_EQ_FOR(received.state(), DataChannelState::open, 20'000);
    EXPECT_EQ(received.label(), u"velkani-test"_s);
    EXPECT_EQ(received.protocol(), u"t1"_s);
    EXPECT_TRUE(received.ordered());

    const QByteArray blob(64 * 1024, '\x5a');
    sent.send(u"hello from a"_s);
    sent.send(blob);
    received.send(u"hello from b"_s);
    received.send(QByteArray("\x00\x01\x02", 3));
    VELKANI_WAIT_EQ_FOR(b.messages.size(), 2u, 20'000);
    VELKANI_WAIT_EQ_FOR(a.messages.size(), 2u, 20'000);
    EXPECT_FALSE(b.messages[0].binary);
    EXPECT_EQ(b.messages[0].text(), u"hello from a"_s);
    EXPECT_TRUE(b.messages[1].binary);
    EXPECT_EQ(b.messages[1].data, blob);
    EXPECT_EQ(a.messages[0].text(), u"hello from b"_s);
    EXPECT_EQ(a.messages[1].data, QByteArray("\x00\x01\x02", 3));
    VELKANI_WAIT_EQ_FOR(sent.bufferedAmount(), 0u, 10'000);
    EXPECT_EQ(offThreadEvents(), 0);
}

// The answerer of a switch to video sends its camera as soon as it has
// answered, so the offerer gets those packets before it applies the answer
// that names their stream: they are still the peer's video, and its track
// is announced with the peer's stream once the answer is applied.
TEST_F(MediaEngineCall, a_camera_sent_before_its_answer_is_applied_decodes_as_the_peers_video)
{
    openCall({ false, false, {}, {} });
    if (HasFatalFailure())
        return;
    const auto addCamera = [](CallSide& side) {
        StreamPtr camera = await(engine().devices().getUserMedia(Json { { "video", true } }));
        await(side.connection->addTrack(camera->videoTracks().front(), side.media));
        return camera;
    };
    const StreamPtr cameraA = addCamera(a);
    const SessionDescription offer = await(a.connection->createOffer());
    await(a.connection->setLocalDescription(offer));
    await(b.connection->setRemoteDescription(offer));
    const StreamPtr cameraB = addCamera(b);
    const SessionDescription answer = await(b.connection->createAnswer());
    await(b.connection->setLocalDescription(answer));
    const auto streamsArriving = [this] {
        int arriving = 0;
        for (const StatsReport& report : statsOf(a))
            arriving += report.type == u"inbound-rtp"_s && statOf(report.values, "packetsReceived") > 0 ? 1 : 0;
        return arriving;
    };
    VELKANI_WAIT_TRUE_FOR(streamsArriving() == 2, 20'000) << rtpReports(a);

    await(a.connection->setRemoteDescription(answer));
    VELKANI_WAIT_TRUE_FOR(statOf(inbound(a, u"video"_s), "framesDecoded") > 10, 20'000) << rtpReports(a);
    const auto video = std::find_if(
        a.tracks.begin(), a.tracks.end(), [](const TrackEvent& event) { return event.track->kind() == u"video"_s; });
    ASSERT_NE(video, a.tracks.end());
    ASSERT_EQ(video->streams.size(), 1u);
    EXPECT_EQ(video->streams.front()->id(), b.media->id());
    EXPECT_EQ(offThreadEvents(), 0);
    cameraA->dispose();
    cameraB->dispose();
}

} // namespace
} // namespace velkani::test
