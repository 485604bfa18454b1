/*
 * Brings up two real peer connections in one process and negotiates them until both are connected.
 * The sound server and the engine are made once per suite; if either can't be had, the reason is
 * kept and SetUp stops each test before its body runs. openCall builds both sides, wires their
 * events, then exchanges offer and answer, starting encryption on each side in between. The
 * handlers fill the two sides and count events by thread, and the statistics helpers fetch new
 * reports on each call, so tests can poll them. TearDown also copes with sides that were never
 * opened.
 */
#include "tests/calls/support/call_pair.h"

#include "app/calls/gst/gst_media_engine.h"
#include "tests/support/await.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QThread>

using namespace Qt::StringLiterals;

namespace velkani::test {

// An absent counter and a value that is not a number both read as 0, so callers can't tell them
// from a real zero. A fraction is cut off: 12.7 reads as 12.
quint64 statOf(const Json& values, const char* name)
{
    const auto found = values.find(name);
    return found != values.end() && found->is_number() ? found->get<quint64>() : 0;
}

std::unique_ptr<SoundServer> CallPairTest::s_sound;
std::unique_ptr<MediaEngine> CallPairTest::s_engine;
// Empty means the suite is ready; otherwise it holds the reason the tests can't run.
std::string CallPairTest::s_missing;

void CallPairTest::SetUpTestSuite()
{
    s_sound = std::make_unique<SoundServer>();
    // Returning here leaves `s_engine` null, and engine() dereferences it unchecked. SetUp must
    // therefore keep test bodies from running whenever a reason is set.
    if (!s_sound->start()) {
        s_missing = "pulseaudio and pactl are needed for a private sound server";
        return;
    }
    // Loopback only, and test sources in place of a camera and microphone.
    qputenv("VELKANI_ICE_ADDRESSES", "127.0.0.1");
    // Both variables have to be in place before fromEnvironment() builds the settings below.
    qputenv("VELKANI_MEDIA_SOURCES", "test");
    try {
        s_engine = gst::makeGstMediaEngine(gst::GstEngineSettings::fromEnvironment());
    } catch (const std::exception& error) {
        s_missing = error.what();
    }
}

void CallPairTest::TearDownTestSuite()
{
    // Reverse order of creation, so the sound server outlives the engine that plays through it.
    s_engine.reset();
    s_sound.reset();
}

void CallPairTest::SetUp()
{
    if (!s_missing.empty())
        VELKANI_SKIP_OR_FAIL(s_missing);
}

// Runs after a skipped test too, when both sides are still empty, hence the null checks.
// Encryption goes first, while the connection its cryptors are attached to is still open, and the
// media last.
void CallPairTest::TearDown()
{
    for (CallSide* side : { &a, &b }) {
        if (side->e2ee)
            await(side->e2ee->dispose());
        if (side->connection)
            await(side->connection->close());
        if (side->media)
            side->media->dispose();
    }
    // Delivers what closing has queued while `a` and `b` still exist, since the handlers hold
    // references to them.
    drainEvents();
}

void CallPairTest::noteThread()
{
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        ++m_offThread;
}

// Both connections must exist by the time events arrive, because candidates go straight to
// `peer.connection`. The sides are captured by reference, which works as they are members of the
// fixture.
void CallPairTest::watch(CallSide& side, CallSide& peer)
{
    PeerConnection* connection = side.connection.get();
    QObject::connect(
        connection, &PeerConnection::iceCandidate, connection, [this, &peer](const IceCandidate& candidate) {
            noteThread();
            await(peer.connection->addCandidate(candidate));
        });
    QObject::connect(connection, &PeerConnection::track, connection, [this, &side](const TrackEvent& event) {
        noteThread();
        side.tracks.push_back(event);
        // Hooked up per track as it arrives, so the thread check reaches the frames of remote
        // media as well.
        QObject::connect(event.track.get(), &MediaStreamTrack::frame, event.track.get(), [this] { noteThread(); });
    });
    QObject::connect(connection, &PeerConnection::connectionStateChanged, connection, [this] { noteThread(); });
    QObject::connect(connection, &PeerConnection::iceConnectionStateChanged, connection, [this] { noteThread(); });
    QObject::connect(connection, &PeerConnection::iceGatheringStateChanged, connection, [this] { noteThread(); });
    QObject::connect(connection, &PeerConnection::negotiationNeeded, connection, [this] { noteThread(); });
    QObject::connect(connection, &PeerConnection::dataChannel, connection,
        [this, &side](const std::shared_ptr<DataChannel>& channel) {
            noteThread();
            side.channels.push_back(channel);
            watchChannel(side, *channel);
        });
}

// Serves channels opened by the peer and the one made locally. Messages from all channels of a
// side land in one list, in order of arrival.
void CallPairTest::watchChannel(CallSide& side, DataChannel& channel)
{
    QObject::connect(&channel, &DataChannel::message, &channel, [this, &side](const DataChannelMessage& message) {
        noteThread();
        side.messages.push_back(message);
    });
    QObject::connect(&channel, &DataChannel::stateChanged, &channel, [this] { noteThread(); });
    QObject::connect(&channel, &DataChannel::bufferedAmountChanged, &channel, [this] { noteThread(); });
}

void CallPairTest::openCall(CallOptions options)
{
    const Json constraints
        = { { "audio", { { "echoCancellation", true }, { "noiseSuppression", true }, { "autoGainControl", true } } },
              { "video",
                  options.video ? Json { { "width", { { "ideal", 640 } } }, { "height", { { "ideal", 360 } } },
                      { "frameRate", { { "ideal", 24 } } } }
                                : Json(false) } };
    for (CallSide* side : { &a, &b }) {
        side->connection = await(engine().createPeerConnection(PeerConnectionConfig {}));
        side->media = await(engine().devices().getUserMedia(constraints));
        for (const TrackPtr& track : side->media->tracks())
            await(side->connection->addTrack(track, side->media));
    }
    // Wired before any description is set: gathering starts with the local description, and a
    // candidate emitted with no handler in place would never reach the peer.
    watch(a, b);
    watch(b, a);
    if (options.dataChannel) {
        // Created before the offer so that the offer includes it. The dataChannel event announces
        // channels opened by the other side, so A's own channel is watched and stored by hand.
        auto channel = await(a.connection->createDataChannel(u"velkani-test"_s, DataChannelInit { true, u"t1"_s }));
        watchChannel(a, *channel);
        a.channels.push_back(channel);
    }
    // Without a key the side keeps a null `e2ee` and a `cryptorsAttached` of 0.
    auto startE2ee = [this](CallSide& side, const std::optional<QByteArray>& key) {
        if (!key)
            return;
        side.e2ee = std::make_unique<MediaE2ee>(*key, engine().frameCryptors());
        await(side.e2ee->start());
        side.cryptorsAttached = await(side.e2ee->sync(side.connection));
        for (const FrameCryptorPtr& cryptor : side.e2ee->backend().cryptors())
            QObject::connect(cryptor.get(), &FrameCryptor::stateChanged, cryptor.get(), [this] { noteThread(); });
    };
    const SessionDescription offer = await(a.connection->createOffer());
    await(a.connection->setLocalDescription(offer));
    await(b.connection->setRemoteDescription(offer));
    // B knows its receivers once the offer is applied, so its cryptors attach here, before the
    // answer lets media flow. A does the same below, between its own offer and B's answer.
    startE2ee(b, options.keyB);
    const SessionDescription answer = await(b.connection->createAnswer());
    await(b.connection->setLocalDescription(answer));
    startE2ee(a, options.keyA);
    await(a.connection->setRemoteDescription(answer));
    VELKANI_WAIT_TRUE_FOR(a.connection->connectionState() == PeerConnectionState::connected
            && b.connection->connectionState() == PeerConnectionState::connected,
        20'000);
}

std::vector<StatsReport> CallPairTest::statsOf(CallSide& side)
{
    return await(side.connection->stats());
}

std::string CallPairTest::rtpReports(CallSide& side)
{
    std::string text;
    for (const StatsReport& report : statsOf(side)) {
        // The suffix takes in outbound and remote reports as well as inbound ones.
        if (report.type.endsWith(u"-rtp"_s))
            text += "\n" + report.type.toStdString() + " " + report.values.dump();
    }
    return text;
}

Json CallPairTest::inbound(CallSide& side, const QString& kind)
{
    for (const StatsReport& report : statsOf(side)) {
        if (report.type == u"inbound-rtp"_s && report.values.value("kind", std::string()) == kind.toStdString())
            return report.values;
    }
    // An empty object makes statOf answer 0, so a test can start waiting on a counter before the
    // report exists.
    return Json::object();
}

} // namespace velkani::test
