// Devices of the media engine for real: PulseAudio's sinks as audio
// outputs, choosing one moves the call's playback there, and display media
// captured from an X display reach the peer.

#include "tests/calls/support/call_pair.h"
#include "tests/e2e/virtual_display.h"
#include "tests/support/await.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

using MediaEngineDevices = CallPairTest;

// The name of the sink that plays the sound server's only stream, from
// `pactl list short` (sink inputs name their sink by index).
QString playingSink(const SoundServer& sound)
{
    const QStringList inputs
        = sound.pactl({ u"list"_s, u"short"_s, u"sink-inputs"_s }).split(u'\n', Qt::SkipEmptyParts);
    if (inputs.size() != 1)
        return {};
    const QString sinkIndex = inputs.front().split(u'\t').value(1);
    for (const QString& sink : sound.pactl({ u"list"_s, u"short"_s, u"sinks"_s }).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = sink.split(u'\t');
        if (fields.value(0) == sinkIndex)
            return fields.value(1);
    }
    return {};
}

TEST_F(MediaEngineDevices, null_sinks_are_outputs_and_choosing_one_moves_playback)
{
    const auto devices = await(engine().devices().enumerateDevices());
    QStringList outputs;
    for (const MediaDeviceInfo& device : devices) {
        if (device.kind == u"audiooutput"_s)
            outputs.append(device.deviceId);
    }
    EXPECT_TRUE(outputs.contains(u"speakers"_s)) << outputs.join(u',').toStdString();
    EXPECT_TRUE(outputs.contains(u"headphones"_s)) << outputs.join(u',').toStdString();

    openCall({ false, false, {}, {} });
    if (HasFatalFailure())
        return;
    VELKANI_WAIT_TRUE_FOR(!playingSink(sound()).isEmpty(), 20'000);
    await(engine().devices().selectAudioOutput(u"headphones"_s));
    VELKANI_WAIT_EQ_FOR(playingSink(sound()), u"headphones"_s, 10'000);
    await(engine().devices().selectAudioOutput(u"speakers"_s));
    VELKANI_WAIT_EQ_FOR(playingSink(sound()), u"speakers"_s, 10'000);
}

TEST_F(MediaEngineDevices, display_media_reach_the_peer)
{
    VirtualDisplay display(QSize(1024, 768));
    if (!display.missing().isEmpty())
        VELKANI_SKIP_OR_FAIL(display.missing().toStdString());
    const auto sources = await(engine().devices().desktopSources({ DesktopSourceKind::screen }));
    ASSERT_EQ(sources.size(), 1u);
    const Json constraints
        = { { "video", { { "deviceId", { { "exact", sources.front().id.toStdString() } } } } }, { "audio", false } };
    StreamPtr screen = await(engine().devices().getDisplayMedia(constraints));
    // The capture ends before the display does, whatever this test meets.
    const auto stopCapture = qScopeGuard([screen] { screen->dispose(); });
    ASSERT_EQ(screen->videoTracks().size(), 1u);

    openCall({ false, false, {}, {} });
    if (HasFatalFailure())
        return;
    // The screen goes out on a sender of its own, negotiated again.
    await(a.connection->addTrack(screen->videoTracks().front(), screen));
    const SessionDescription offer = await(a.connection->createOffer());
    await(a.connection->setLocalDescription(offer));
    await(b.connection->setRemoteDescription(offer));
    const SessionDescription answer = await(b.connection->createAnswer());
    await(b.connection->setLocalDescription(answer));
    await(a.connection->setRemoteDescription(answer));

    VELKANI_WAIT_TRUE_FOR(!b.tracks.empty() && b.tracks.back().track->kind() == u"video"_s, 20'000);
    auto renderer = engine().createVideoRenderer();
    renderer->initialize();
    ASSERT_FALSE(b.tracks.back().streams.empty());
    renderer->setSource(b.tracks.back().streams.front());
    VELKANI_WAIT_TRUE_FOR(renderer->framesRendered() > 5, 20'000) << rtpReports(b);
    EXPECT_EQ(renderer->width(), 1280);
    EXPECT_EQ(renderer->height(), 720);
    EXPECT_EQ(offThreadEvents(), 0);
}

} // namespace
} // namespace velkani::test
