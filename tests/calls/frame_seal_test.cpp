// The sealed frame and the sealing element's rules on single frames, and
// the small tables of the engine: bitrate steps, statistic names, ICE
// server configuration.

#include "app/calls/gst/frame_seal_element.h"
#include "app/calls/gst/gst_bitrate.h"
#include "app/calls/gst/gst_stats.h"
#include "app/calls/media/media_types.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani::gst {
namespace {

// Puts single frames and plain values through the engine's media helpers without a connection:
// sealing and opening under a key, the control that passes, seals or refuses a frame, the next
// video bitrate, statistic names and the reading of server settings. A refused frame comes back as
// an empty optional. The control keeps its cryptor, enabled flag, key and refusal count between
// calls, so the order of steps in its test matters; the other tests work on independent values.
const QByteArray kSalt("wandolu-frost-pq4k-z8");

TEST(FrameSeal, a_sealed_frame_opens_only_whole_and_under_its_key)
{
    const FrameKey key(QByteArray(32, '\x01'), kSalt);
    const QByteArray frame("an encoded frame, every byte of it");
    const QByteArray sealed = key.seal(frame);
    // Sealing adds a fixed 28 bytes, 12 of them the IV in front: the 34 bytes here become 62.
    ASSERT_EQ(sealed.size(), frame.size() + 28);
    EXPECT_EQ(key.open(sealed), frame);
    EXPECT_NE(key.seal(frame).left(12), sealed.left(12)) << "a fresh IV per frame";

    QByteArray tampered = sealed;
    // Index 20 lies behind the 12-byte IV, so a single flipped bit in the rest of the frame is
    // enough to make opening fail.
    tampered[20] = char(tampered[20] ^ 1);
    const FrameKey other(QByteArray(32, '\x02'), kSalt);
    EXPECT_EQ(key.open(tampered), std::nullopt);
    EXPECT_EQ(other.open(sealed), std::nullopt);
    // 27 bytes is one less than sealing adds even to an empty frame, so this checks input too
    // short to hold any content.
    EXPECT_EQ(key.open(sealed.left(27)), std::nullopt);
    EXPECT_EQ(key.open(sealed.left(sealed.size() - 1)), std::nullopt);
}

TEST(FrameSeal, the_element_passes_seals_or_refuses_as_its_cryptor_says)
{
    FrameSealControl control;
    const QByteArray frame("frame");
    std::vector<FrameCryptorState> reported;
    EXPECT_EQ(control.process(SealMode::open, frame), frame) << "no cryptor: frames pass";

    control.attach([&reported](FrameCryptorState state) { reported.push_back(state); });
    control.setEnabled(true);
    EXPECT_EQ(control.process(SealMode::seal, frame), std::nullopt) << "enabled without a key: dropped";
    control.setKey(std::make_shared<const FrameKey>(QByteArray(32, '\x01'), kSalt));
    const auto sealed = control.process(SealMode::seal, frame);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(control.process(SealMode::open, *sealed), frame);
    // 5 + 40 bytes is longer than the 28 that sealing adds, so the refusal comes from the failed
    // opening and not from the length.
    EXPECT_EQ(control.process(SealMode::open, frame + QByteArray(40, 'x')), std::nullopt);
    EXPECT_EQ(control.process(SealMode::open, frame + QByteArray(40, 'y')), std::nullopt);
    // Only the two frames that failed to open are counted; the one dropped for want of a key is
    // not, or this would be 3.
    EXPECT_EQ(control.refused(), 2u);
    // Each change of state is reported once.
    EXPECT_EQ(reported,
        (std::vector<FrameCryptorState> {
            FrameCryptorState::missingKey, FrameCryptorState::ok, FrameCryptorState::decryptionFailed }));

    // The key is still set, so this shows that the enabled flag alone decides whether frames are
    // sealed.
    control.setEnabled(false);
    EXPECT_EQ(control.process(SealMode::seal, frame), frame) << "disabled: frames pass without the layer";
}

TEST(GstBitrate, bitrate_follows_loss_and_round_trip_within_bounds)
{
    struct Row {
        const char* name;
        int current;
        double lost;
        double roundTrip;
        int expected;
    };
    // Growth is 5% (800,000 to 840,000) and a fall 15% (800,000 to 680,000). The last two rows
    // would reach 136,000 and 2,572,500 and are held at the bounds instead.
    const Row rows[] = {
        { "clean link grows", 800'000, 0.0, 0.05, 840'000 },
        { "heavy loss falls", 800'000, 0.2, 0.05, 680'000 },
        { "long round trip falls", 800'000, 0.0, 0.6, 680'000 },
        { "some loss holds", 800'000, 0.05, 0.05, 800'000 },
        { "floor", 160'000, 0.5, 1.0, kMinVideoBitrate },
        { "ceiling", 2'450'000, 0.0, 0.01, kMaxVideoBitrate },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(nextVideoBitrate(row.current, row.lost, row.roundTrip), row.expected);
    }
}

TEST(GstStats, statistic_names_are_webrtc_names)
{
    // Each dash goes and the letter after it becomes a capital; a name without dashes stays as it
    // is.
    EXPECT_EQ(webrtcStatName("packets-received"), "packetsReceived");
    EXPECT_EQ(webrtcStatName("round-trip-time"), "roundTripTime");
    EXPECT_EQ(webrtcStatName("ssrc"), "ssrc");
}

TEST(PeerConnectionConfigJson, servers_are_read_and_malformed_entries_skipped)
{
    const Json json = Json::parse(R"({"iceServers": [
        {"urls": "stun:127.0.0.1:3478"},
        {"urls": ["turn:127.0.0.1:3478?transport=udp", 7], "username": "u:1", "credential": "p"},
        {"urls": 5}, "not an object"], "sdpSemantics": "unified-plan"})");
    const PeerConnectionConfig config = PeerConnectionConfig::fromJson(json);
    // Of four entries two remain: urls may be a string or a list, while a number or an entry that
    // is no object drops out. The 7 inside the second list is skipped without losing that server.
    ASSERT_EQ(config.iceServers.size(), 2u);
    EXPECT_EQ(config.iceServers[0].urls, QStringList { u"stun:127.0.0.1:3478"_s });
    EXPECT_EQ(config.iceServers[1].urls, QStringList { u"turn:127.0.0.1:3478?transport=udp"_s });
    EXPECT_EQ(config.iceServers[1].username, u"u:1"_s);
    EXPECT_EQ(config.sdpSemantics, u"unified-plan"_s);
}

} // namespace
} // namespace velkani::gst
