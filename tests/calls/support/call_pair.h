#pragma once

// Two real peer connections of the app's media engine in one process, on
// 127.0.0.1 only (no TCP candidates), with test sources and the private
// sound server: each side opens its media, the candidates go across, A
// offers, B answers, and both sides can run call media encryption with a
// key of their own. Every event of both connections is watched for the
// thread it arrives on.

#include "app/calls/media/media_engine.h"
#include "app/calls/media_e2ee.h"
#include "tests/calls/support/sound_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace velkani::test {

// A counter of a report's values, 0 when it is absent.
quint64 statOf(const Json& values, const char* name);

struct CallSide {
    PeerConnectionPtr connection;
    StreamPtr media;
    std::unique_ptr<MediaE2ee> e2ee;
    std::vector<TrackEvent> tracks;
    std::vector<std::shared_ptr<DataChannel>> channels;
    std::vector<DataChannelMessage> messages;
    int cryptorsAttached = 0;
};

struct CallOptions {
    bool video = true;
    bool dataChannel = false;
    // Each side's media key; none for a call without encryption.
    std::optional<QByteArray> keyA;
    std::optional<QByteArray> keyB;
};

class CallPairTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Opens both sides and negotiates; fails the test when it does not connect.
    void openCall(CallOptions options);
    // The first inbound report of that kind on that side, as WebRTC names it.
    Json inbound(CallSide& side, const QString& kind);
    std::vector<StatsReport> statsOf(CallSide& side);
    // The side's RTP reports as text, for failure messages.
    std::string rtpReports(CallSide& side);
    // Events delivered off the main thread, over both sides.
    int offThreadEvents() const { return m_offThread; }

    static MediaEngine& engine() { return *s_engine; }
    static SoundServer& sound() { return *s_sound; }

    CallSide a;
    CallSide b;

private:
    void watch(CallSide& side, CallSide& peer);
    void watchChannel(CallSide& side, DataChannel& channel);
    void noteThread();

    int m_offThread = 0;
    static std::unique_ptr<SoundServer> s_sound;
    static std::unique_ptr<MediaEngine> s_engine;
    static std::string s_missing;
};

} // namespace velkani::test
