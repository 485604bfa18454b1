// Devices of the media engine for real: PulseAudio's sinks as audio
// outputs, choosing one moves the call's playback there, and display media
// captured from the monitors of an X display reach the peer.

#include "app/calls/audio_route.h"
#include "app/calls/media/desktop_screen_source.h"
#include "tests/calls/support/call_pair.h"
#include "tests/calls/support/portal_stand_in.h"
#include "tests/calls/support/x_monitors.h"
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
    // As the call engines offer them: one option per sink, named by its description.
    const std::vector<AudioRouteOption> options = await(desktopAudioOutputs(engine().devices()));
    QStringList offered;
    for (const AudioRouteOption& option : options)
        offered.append(option.deviceId.value_or(QString()));
    EXPECT_EQ(offered.count(u"speakers"_s), 1);
    EXPECT_EQ(offered.count(u"headphones"_s), 1);
    for (const AudioRouteOption& option : options)
        EXPECT_FALSE(option.label.isEmpty());

    openCall({ false, false, {}, {} });
    if (HasFatalFailure())
        return;
    VELKANI_WAIT_TRUE_FOR(!playingSink(sound()).isEmpty(), 20'000);
    EXPECT_TRUE(
        await(selectDesktopAudioOutput(engine().devices(), { AudioRoute::headset, u"Headphones"_s, u"headphones"_s })));
    VELKANI_WAIT_EQ_FOR(playingSink(sound()), u"headphones"_s, 10'000);
    await(engine().devices().selectAudioOutput(u"speakers"_s));
    VELKANI_WAIT_EQ_FOR(playingSink(sound()), u"speakers"_s, 10'000);
}

TEST_F(MediaEngineDevices, the_first_monitor_of_the_display_reaches_the_peer)
{
    VirtualDisplay display(QSize(1024, 768));
    if (!display.missing().isEmpty())
        VELKANI_SKIP_OR_FAIL(display.missing().toStdString());
    ASSERT_TRUE(splitIntoTwoMonitors(640));
    const auto sources = await(engine().devices().desktopSources({ DesktopSourceKind::screen }));
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources.at(0).name, u"LEFT"_s);
    EXPECT_EQ(sources.at(1).name, u"RIGHT"_s);
    const std::optional<Json> constraints = await(desktopScreenConstraints(engine().devices()));
    ASSERT_TRUE(constraints);
    EXPECT_EQ(constraints->at("audio"), false);
    StreamPtr screen = await(engine().devices().getDisplayMedia(*constraints));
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
    // The first monitor listed, over its own area.
    EXPECT_EQ(renderer->width(), 640);
    EXPECT_EQ(renderer->height(), 768);
    EXPECT_EQ(offThreadEvents(), 0);
}

// The text a failed display media request throws, or "" when it opened.
QString displayFailure(MediaEngine& media, const Json& constraints)
{
    try {
        StreamPtr stream = await(media.devices().getDisplayMedia(constraints));
        if (stream)
            stream->dispose();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

TEST_F(MediaEngineDevices, a_wayland_session_asks_the_portal_and_its_refusal_reads_as_permission)
{
    qputenv("WAYLAND_DISPLAY", "wayland-velkani-test");
    const auto restore = qScopeGuard([] { qunsetenv("WAYLAND_DISPLAY"); });
    const auto sources = await(engine().devices().desktopSources({ DesktopSourceKind::screen }));
    ASSERT_EQ(sources.size(), 1u);
    const std::optional<Json> constraints = await(desktopScreenConstraints(engine().devices()));
    ASSERT_TRUE(constraints);

    // Without a portal on the bus the share fails, though not for permission.
    const QString unavailable = displayFailure(engine(), *constraints);
    EXPECT_TRUE(unavailable.contains(u"portal"_s)) << unavailable.toStdString();
    EXPECT_FALSE(unavailable.contains(u"permission"_s, Qt::CaseInsensitive)) << unavailable.toStdString();

    // The user closes the portal's dialog.
    PortalStandIn portal(u"Start"_s);
    if (!portal.start())
        VELKANI_SKIP_OR_FAIL("a session bus is needed for the portal's stand-in (scripts/with-session-bus)");
    const QString refused = displayFailure(engine(), *constraints);
    EXPECT_TRUE(refused.contains(u"permission"_s)) << refused.toStdString();
    EXPECT_EQ(portal.calls, (QStringList { u"CreateSession"_s, u"SelectSources"_s, u"Start"_s }));
}

} // namespace
} // namespace velkani::test
